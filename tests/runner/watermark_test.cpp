#include "runner/watermark.h"

#include "fixtures/temp_dir.h"
#include "runner/gif_writer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>

using namespace mk;

namespace {

QImage Filled(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

class WatermarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        article.Key.imgmark = true;
        article.Key.imgalpha = 255;
        article.Key.logow = 1;
        article.Key.logoh = 1;
        article.Key.imgwz = 5;
        article.Key.imgmarkfilename = dir.file("mark.png");
        Filled(40, 40, Qt::red).save(article.Key.imgmarkfilename);
    }
    QString Picture(const char* name, int w, int h, const char* format = nullptr, int quality = -1) {
        const QString path = dir.file(name);
        QImageWriter writer(path, format ? QByteArray(format) : QByteArray());
        if (quality > 0) writer.setQuality(quality);
        writer.write(Filled(w, h, Qt::white));
        return path;
    }
    mktest::TempDir dir;
    TRDataFile article;
};

}  // namespace

TEST(WatermarkPlacement, NinePlacesAndTheCentreForAnythingElse) {
    struct Case { int wz; int x, y; };
    const Case cases[] = {{1, 0, 0}, {2, 100, 0}, {3, 200, 0}, {4, 0, 75}, {5, 100, 75},
                          {6, 200, 75}, {7, 0, 150}, {8, 100, 150}, {9, 200, 150}, {0, 100, 75}, {12, 100, 75}};
    for (const Case& c : cases) {
        int x = -1, y = -1;
        WatermarkPlace(c.wz, 300, 200, 100, 50, &x, &y);
        EXPECT_EQ(x, c.x) << c.wz;
        EXPECT_EQ(y, c.y) << c.wz;
    }
    int x = 0, y = 0;
    WatermarkPlace(2, 301, 50, 100, 50, &x, &y);
    EXPECT_EQ(x, 100);  // odd difference truncates
    WatermarkPlace(5, 50, 50, 101, 101, &x, &y);
    EXPECT_EQ(x, -25);  // a mark larger than the picture: toward zero
}

TEST_F(WatermarkTest, MarkLandsWherePlacedAndThePictureKeepsItsSize) {
    const QString path = Picture("a.PNG", 100, 100, "png");  // capital extension counts
    article.Key.imgwz = 9;
    EXPECT_EQ(WatermarkImage(article, path), WatermarkDone);
    const QImage out(path);
    ASSERT_EQ(out.size(), QSize(100, 100));
    EXPECT_EQ(out.pixelColor(99, 99), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(60, 60), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(59, 59), QColor(Qt::white));
    EXPECT_EQ(out.pixelColor(0, 0), QColor(Qt::white));
}

TEST_F(WatermarkTest, SizeThresholdLeavesSmallPicturesAlone) {
    struct Case { float logow; bool marked; };
    for (const Case& c : {Case{2, true}, Case{3, false}}) {
        const QString path = Picture("t.png", 100, 100, "png");
        article.Key.logow = article.Key.logoh = c.logow;
        EXPECT_EQ(WatermarkImage(article, path), WatermarkDone);
        EXPECT_EQ(QImage(path).pixelColor(50, 50) == QColor(Qt::red), c.marked) << c.logow;
    }
}

TEST_F(WatermarkTest, OpacityBlendsTheMark) {
    const QString path = Picture("o.bmp", 100, 100, "bmp");
    article.Key.imgalpha = 128;
    EXPECT_EQ(WatermarkImage(article, path), WatermarkDone);
    const QColor c = QImage(path).pixelColor(50, 50);
    EXPECT_EQ(c.red(), 255);
    EXPECT_NEAR(c.green(), 127, 2);
}

TEST_F(WatermarkTest, JpegKeepsItsQuality) {
    for (int quality : {40, 75, 92}) {
        const QString path = Picture("q.jpg", 200, 200, "jpeg", quality);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_NEAR(EstimateJpegQuality(f.readAll()), quality, 2);
        f.close();
        EXPECT_EQ(WatermarkImage(article, path), WatermarkDone);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_NEAR(EstimateJpegQuality(f.readAll()), quality, 2) << quality;
    }
    EXPECT_EQ(EstimateJpegQuality("not a jpeg"), -1);
}

TEST_F(WatermarkTest, GifIsWrittenBackAsGifAndAnimatedOnesStay) {
    const QString path = dir.file("g.gif");
    QImage noise(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(EncodeGif(noise));
    f.close();
    QImageReader check(path);
    EXPECT_EQ(check.format(), "gif");
    const QImage decoded = check.read();
    ASSERT_FALSE(decoded.isNull()) << check.errorString().toStdString();
    EXPECT_EQ(decoded.size(), noise.size());

    EXPECT_EQ(WatermarkImage(article, path), WatermarkDone);
    QImageReader after(path);
    EXPECT_EQ(after.format(), "gif");
    const QImage marked = after.read();
    ASSERT_FALSE(marked.isNull());
    EXPECT_EQ(marked.size(), noise.size());
    const QColor centre = marked.pixelColor(150, 100);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);

    // Two frames: the second image block of another encoding appended before the trailer.
    QByteArray one = EncodeGif(Filled(50, 50, Qt::white));
    QByteArray two = EncodeGif(Filled(50, 50, Qt::blue));
    const qsizetype frame = two.indexOf('\x2C', 13 + 3 * 2);
    one.chop(1);
    one += two.mid(frame);
    const QString anim = dir.file("anim.gif");
    QFile a(anim);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(one);
    a.close();
    EXPECT_EQ(WatermarkImage(article, anim), WatermarkDone);
    QFile back(anim);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), one);
}

TEST_F(WatermarkTest, ResultCodes) {
    const QString good = Picture("p.png", 100, 100, "png");
    const QString damaged = dir.file("broken.jpg");
    QFile d(damaged);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write("\xFF\xD8 this is no picture");
    d.close();
    const QString textFile = dir.file("notes.txt");
    QFile t(textFile);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("x");
    t.close();
    const QString badMark = dir.file("badmark.png");
    QFile b(badMark);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("nope");
    b.close();

    struct Case { const char* name; bool on; QString mark; QString path; int code; };
    const Case cases[] = {
        {"off", false, article.Key.imgmarkfilename, good, WatermarkDone},
        {"not a picture", true, article.Key.imgmarkfilename, textFile, WatermarkDone},
        {"no mark file set", true, QString(), good, WatermarkNoMarkFile},
        {"picture missing", true, article.Key.imgmarkfilename, dir.file("none.png"), WatermarkNoPicture},
        {"mark missing", true, dir.file("nomark.png"), good, WatermarkMarkMissing},
        {"damaged picture", true, article.Key.imgmarkfilename, damaged, WatermarkBadPicture},
        {"damaged mark", true, badMark, good, WatermarkBadMark},
    };
    for (const Case& c : cases) {
        TRDataFile a = article;
        a.Key.imgmark = c.on;
        a.Key.imgmarkfilename = c.mark;
        EXPECT_EQ(WatermarkImage(a, c.path), c.code) << c.name;
    }
    EXPECT_EQ(WatermarkWarning(WatermarkBadPicture), QStringLiteral("警告：图片格式异常，无法加水印"));
    EXPECT_TRUE(WatermarkWarning(WatermarkDone).isEmpty());
    QFile again(damaged);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("\xFF\xD8 this is no picture"));  // untouched
}
