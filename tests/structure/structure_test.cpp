#include "engine/compaction.h"
#include "verify/verify.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstring>
#include <string>

Q_DECLARE_METATYPE(veltrano::CompactionOptions)

using namespace veltrano;

namespace {

// Pages built like real documentation: a navigation list styled inline, inline
// scripts with line comments and statements that end at their line break, pre
// blocks with trailing blanks, quoted values across lines, tables, dl lists,
// items, descriptions and cells left open and ending in inline tags, nested lists, a
// title with <em>, a textarea holding HTML, tags inside attribute values, a
// script inside a pre, a page that ends inside a pre, Windows-1252, CR LF.
const QString PagesDir = QStringLiteral(STRUCTURE_PAGES_DIR);

std::string ReadPage(const QString& name)
{
    QFile file(PagesDir + '/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

struct Form {
    const char* name;
    CompactionOptions options;
};

const Form Forms[] = {
    {"line-preserving", {.keepLineBreaks = true, .removeQuotes = false}},
    {"joined", {.keepLineBreaks = false, .removeQuotes = false}},
    {"joined, quotes removed", {.keepLineBreaks = false, .removeQuotes = true}},
};

// Rows the engine fails, with the rule behind the difference.
struct KnownFault {
    const char* row;
    const char* rule;
};

const KnownFault KnownFaults[] = {
    {"termina-em-pre.htm, line-preserving",
     "the line-preserving form ends the page with CR LF, also inside a pre left open at the end"},
};

const char* KnownFaultOf(const char* row)
{
    for (const KnownFault& fault : KnownFaults)
        if (std::strcmp(row, fault.row) == 0)
            return fault.rule;
    return nullptr;
}

}  // namespace

class StructureTest : public QObject {
    Q_OBJECT

private slots:
    void compactedPageIsTheSamePage_data();
    void compactedPageIsTheSamePage();
    void joiningEveryLineIsCaught_data();
    void joiningEveryLineIsCaught();
    void maximalPageIsTheSamePage_data();
    void maximalPageIsTheSamePage();
};

void StructureTest::compactedPageIsTheSamePage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<CompactionOptions>("options");

    const QStringList pages = QDir(PagesDir).entryList({"*.htm"}, QDir::Files, QDir::Name);
    QVERIFY(!pages.isEmpty());
    for (const QString& page : pages)
        for (const Form& form : Forms)
            QTest::addRow("%s, %s", qPrintable(page), form.name) << page << form.options;
}

void StructureTest::compactedPageIsTheSamePage()
{
    QFETCH(QString, page);
    QFETCH(CompactionOptions, options);
    const std::string original = ReadPage(page);
    QVERIFY(!original.empty());

    const std::string compacted = CompactPage(original, options);
    QVERIFY2(compacted != original, "compaction must change the page, or the check shows nothing");

    if (const char* rule = KnownFaultOf(QTest::currentDataTag()))
        QEXPECT_FAIL("", rule, Abort);
    const std::optional<std::string> difference = FindFirstDifference(original, compacted);
    QVERIFY2(!difference, difference ? difference->c_str() : "");
}

// The same pages with every CR LF dropped: the check must see what that breaks.
void StructureTest::joiningEveryLineIsCaught_data()
{
    QTest::addColumn<QString>("page");
    for (const QString& page : QDir(PagesDir).entryList({"*.htm"}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(page)) << page;
}

void StructureTest::joiningEveryLineIsCaught()
{
    QFETCH(QString, page);
    const std::string original = ReadPage(page);
    std::string joined;
    for (std::size_t from = 0;;) {
        const std::size_t at = original.find("\r\n", from);
        joined.append(original, from, at == std::string::npos ? std::string::npos : at - from);
        if (at == std::string::npos)
            break;
        from = at + 2;
    }
    QVERIFY(FindFirstDifference(original, joined));
}

// The maximum form over the same pages, as LF pages too: each must pass its
// comparison, which accepts only what that form changes, save more than the
// joined form with quote removal, and come out of a second run unchanged.
void StructureTest::maximalPageIsTheSamePage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("lf");
    for (const QString& page : QDir(PagesDir).entryList({"*.htm"}, QDir::Files, QDir::Name)) {
        QTest::addRow("%s, CR LF", qPrintable(page)) << page << false;
        QTest::addRow("%s, LF", qPrintable(page)) << page << true;
    }
}

void StructureTest::maximalPageIsTheSamePage()
{
    QFETCH(QString, page);
    QFETCH(bool, lf);
    std::string original = ReadPage(page);
    QVERIFY(!original.empty());
    if (lf) {
        std::string converted;
        for (std::size_t k = 0; k < original.size(); ++k)
            if (!(original[k] == '\r' && k + 1 < original.size() && original[k + 1] == '\n'))
                converted.push_back(original[k]);
        original = converted;
    }
    const std::string maximal = CompactPage(original, {.maximal = true});
    const std::optional<std::string> difference = FindFirstDifferenceMaximal(original, maximal, {});
    QVERIFY2(!difference, difference ? difference->c_str() : "");
    const std::string joined = CompactPage(original, {.keepLineBreaks = false, .removeQuotes = true});
    QVERIFY2(maximal.size() < joined.size(), qPrintable(QStringLiteral("%1 against %2").arg(maximal.size()).arg(joined.size())));
    // A second run over a site already in this form finds nothing more to take.
    QCOMPARE(QByteArray::fromStdString(CompactPage(maximal, {.maximal = true})), QByteArray::fromStdString(maximal));
}

QTEST_GUILESS_MAIN(StructureTest)
#include "structure_test.moc"
