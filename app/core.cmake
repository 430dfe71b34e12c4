# Settings store, list operations and option records (no widgets).
target_sources(sondeck_core PRIVATE
)
