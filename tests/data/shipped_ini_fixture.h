#pragma once
// A test fixture that reads one shipped data file from the data folder once per
// suite and parses it as an INI document. `Derived` names the file in a
// `static constexpr const char* kFileName`; each fixture keeps its own copy.
#include "settings/ini_document.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace sondeck::test {

template <class Derived>
class ShippedIniFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString path = dataDir() + QLatin1Char('/') + QLatin1String(Derived::kFileName);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        bytes_ = new QByteArray(file.readAll());
        doc_ = new IniDocument;
        ASSERT_EQ(doc_->parse(*bytes_), IniDocument::ParseStatus::Ok);
    }
    static void TearDownTestSuite()
    {
        delete doc_;
        delete bytes_;
        doc_ = nullptr;
        bytes_ = nullptr;
    }

    static const IniDocument& doc() { return *doc_; }
    static const QByteArray& bytes() { return *bytes_; }

private:
    static inline IniDocument* doc_ = nullptr;
    static inline QByteArray* bytes_ = nullptr;
};

}  // namespace sondeck::test
