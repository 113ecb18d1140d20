// The committed pictures are what the resource script draws, in the sizes and
// depths the program and the desktop's icon theme expect.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Resources = QStringLiteral(VELTRANO_RESOURCES);

// Bit depth and colour type from a PNG's header.
std::pair<int, int> PngDepthAndColourType(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {-1, -1};
    // A PNG begins with 8 signature bytes, then a 4-byte chunk length, the 4-byte name IHDR, and
    // width and height of 4 bytes each. That is 24 bytes, so the depth is at index 24 and the
    // colour type at 25.
    const QByteArray head = file.read(26);
    if (head.size() < 26 || !head.startsWith("\x89PNG\r\n\x1a\n"))
        return {-1, -1};
    // Where char is signed, a byte above 127 would otherwise come out negative.
    return {static_cast<unsigned char>(head[24]), static_cast<unsigned char>(head[25])};
}

}  // namespace

// The first test checks the committed files against fixed numbers; the second runs the script
// again and compares its pictures with them.
class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    // Depth counts bits per pixel, not per channel. The window icon has 4 bits and a palette (type
    // 3), which allows 16 colours; a theme icon has four channels of 8 bits (type 6), which makes
    // 32.
    void shippedPicturesHaveTheirSizeAndDepth_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("pngColourType");  // -1: not a PNG
        QTest::newRow("window icon: 32x32 in 16 colours") << "veltrano.png" << 32 << 32 << 4 << 3;
        QTest::newRow("about picture: 331x228, 256 colours") << "about.bmp" << 331 << 228 << 8 << -1;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("theme icon %dx%d, with alpha", size, size)
                << QStringLiteral("icons/veltrano-%1.png").arg(size) << size << size << 32 << 6;
    }
    void shippedPicturesHaveTheirSizeAndDepth()
    {
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, depth);
        QFETCH(int, pngColourType);
        const QImage image(Resources + QLatin1Char('/') + file);
        QVERIFY2(!image.isNull(), qPrintable(file));
        QCOMPARE(image.size(), QSize(width, height));
        // QImage has no 4-bit format, so its depth cannot confirm the window icon's 4 bits. For
        // PNGs the file's header is read instead.
        if (pngColourType >= 0) {
            const auto [bits, colourType] = PngDepthAndColourType(Resources + QLatin1Char('/') + file);
            QCOMPARE(colourType, pngColourType);
            // The header gives bits per channel: 8 * 4 = 32 for type 6. A palette picture has one
            // index per pixel, so its 4 stays 4.
            QCOMPARE(colourType == 6 ? bits * 4 : bits, depth);
        } else {
            QCOMPARE(image.depth(), depth);
            QCOMPARE(image.colorCount(), 256);
        }
        if (image.hasAlphaChannel()) {
            // The capsule stands on a transparent background.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(image.pixel(width - 1, height - 1)), 0);
            QCOMPARE(qAlpha(image.pixel(width / 2, height / 2)), 255);
        }
    }

    void theScriptDrawsWhatIsCommitted()
    {
        if (QStringLiteral(VELTRANO_PYTHON).isEmpty())
            QSKIP("python3 is not installed: the drawing cannot be redone");
        QTemporaryDir drawn;
        QVERIFY(drawn.isValid());
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral(VELTRANO_PYTHON), {Resources + QStringLiteral("/draw_resources.py"), drawn.path()});
        // The exit code means something only once the script has ended, so the wait comes first.
        QVERIFY(script.waitForFinished(120000));
        QVERIFY2(script.exitCode() == 0, script.readAll().constData());

        // The listing does not enter subfolders, so icons is listed separately and its names get
        // their prefix back below.
        QStringList files = QDir(drawn.path()).entryList(QDir::Files, QDir::Name);
        const QStringList icons = QDir(drawn.filePath(QStringLiteral("icons"))).entryList(QDir::Files, QDir::Name);
        // Equal lists catch both an icon the script no longer draws and one that was not
        // committed.
        QCOMPARE(QDir(Resources + QStringLiteral("/icons")).entryList(QDir::Files, QDir::Name), icons);
        for (const QString& icon : icons)
            files << QStringLiteral("icons/") + icon;
        // Two pictures at the top and eight icon sizes, as in the rows of the first test.
        QCOMPARE(files.size(), 2 + 8);
        // Pixels, not bytes: another zlib may pack the same picture differently.
        for (const QString& file : files) {
            // A common format makes the comparison go by colour, whatever palette order or pixel
            // format each file was loaded with.
            const QImage committed = QImage(Resources + QLatin1Char('/') + file).convertToFormat(QImage::Format_ARGB32);
            const QImage redrawn = QImage(drawn.filePath(file)).convertToFormat(QImage::Format_ARGB32);
            // Two null images compare equal, so a picture that fails to load on both sides would
            // pass without the null check.
            QVERIFY2(!committed.isNull() && committed == redrawn, qPrintable(file + " differs from what the script draws"));
        }
    }
};

QTEST_GUILESS_MAIN(ResourcesTest)
#include "resources_test.moc"
