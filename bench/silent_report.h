#pragma once
// A procedure report that shows nothing and answers every question "no":
// benchmarks time the procedure, not its face.
#include <QString>

#include "link/procedure_report.h"

namespace sondeck::bench {

class SilentReport : public ProcedureReport {
public:
    void status(int, const QString&, bool) override {}
    void output(const QString&) override {}
    void clearOutput() override {}
    void progress(int, int) override {}
    void running(bool) override {}
    void notice(const QString&) override {}
    void warning(const QString&) override {}
    bool question(const QString&, const QString&) override { return false; }
};

}  // namespace sondeck::bench
