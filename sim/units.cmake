# Bootloader, streamed data frames, display unit and lambda meter.
