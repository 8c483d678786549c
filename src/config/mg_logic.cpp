// Processing-rule editor decisions: synonym count and files, watermark position and
// preview, help texts.
#include "config/mg_logic.h"

#include "config/rule_io.h"

#include <QFile>
#include <QPainter>
#include <QStringList>

namespace mk {

// CR LF is replaced before lone CR, so that one CR LF counts as one break and not two. Example:
// "a\r\nb" becomes "a\nb" and counts 2; "a\r\n" counts 1.
int SynonymLineCount(const QString& memoText) {
    if (memoText.isEmpty()) return 0;
    QString t = memoText;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    int n = int(t.count('\n'));
    if (!t.endsWith('\n')) ++n;
    return n;
}

// A null value, a value that is not a number, and numbers outside 1..9 (0, 10) all show 5.
int ShownWatermarkPosition(const QVariant& imgwz) {
    bool ok = false;
    const int v = imgwz.isNull() ? 0 : imgwz.toInt(&ok);
    return ok && v >= 1 && v <= 9 ? v : 5;
}

QString WatermarkPositionName(int position) {
    static const QStringList names = {QStringLiteral("左上"), QStringLiteral("正上"), QStringLiteral("右上"),
                                      QStringLiteral("左中"), QStringLiteral("正中"), QStringLiteral("右中"),
                                      QStringLiteral("左下"), QStringLiteral("正下"), QStringLiteral("右下")};
    // Position 1 maps to index 0. Any position outside 1..9 gets index 4, the same caption as
    // position 5.
    return names.value(position - 1, names[4]);
}

// On an open failure, the error text is Qt's reason. *text is set only on success, after a leading
// byte-order mark is removed.
bool ReadSynonymFile(const QString& path, QString* text, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    QString t;
    if (!ReadTextFile(f, QStringLiteral("文件超过32MB，不能导入"), &t, error)) return false;
    if (t.startsWith(QChar(0xFEFF))) t.remove(0, 1);
    *text = t;
    return true;
}

bool WriteSynonymFile(const QString& path, const QString& text, QString* error) {
    return WriteTextFile(path, text, error);
}

QImage WatermarkPreview(const QImage& logo, int alpha) {
    if (logo.isNull()) return {};
    // Painted in premultiplied ARGB so the opacity blend over the board keeps the logo's own
    // transparency.
    QImage out(logo.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    const int cell = 8;
    for (int y = 0; y < out.height(); y += cell)
        for (int x = 0; x < out.width(); x += cell)
            p.fillRect(x, y, cell, cell, ((x / cell + y / cell) % 2) ? QColor(204, 204, 204) : Qt::white);
    // Example: alpha 128 draws the logo at 128/255, about 0.50 opacity. Values outside 0..255 are
    // clamped first.
    p.setOpacity(std::clamp(alpha, 0, 255) / 255.0);
    p.drawImage(0, 0, logo);
    p.end();
    return out;
}

QString MgHelpText(const QString& which, QString* title) {
    const QString sp = QStringLiteral("\u3000\u3000");
    const QString shuffle = QStringLiteral("用于将数据项内容中以HTML标记“<p>”、\"<br>\"分段的段落随机排序，以达到混乱段落顺序，和原文区别的目的。");
    struct Help {
        const char* key;
        QString title;
        QStringList lines;
    };
    // The table is rebuilt on each call. Empty QString entries become blank lines in the joined
    // text.
    const Help helps[] = {
        {"keywords", QStringLiteral("帮助：中间配置-关键词"),
         {QStringLiteral("关键词："), sp + QStringLiteral("若有关键词，则仅采集标题或正文中含有关键词的文章；"), QString(),
          sp + QStringLiteral("关键词中不能使用标记符号，多个关键词请换行；")}},
        {"sensitive", QStringLiteral("帮助：中间配置-敏感词"),
         {QStringLiteral("敏感词："),
          sp + QStringLiteral("标题中含有敏感词的文章不被采集、内容含有敏感词句的文章将不能被发布，您可以利用它来对要发布的文章作筛选"),
          QString(), sp + QStringLiteral("敏感词中不能使用标记符号，多个敏感词请换行；")}},
        {"synonyms", QStringLiteral("帮助：中间配置-替换词表"),
         {QStringLiteral("替换词表："),
          sp + QStringLiteral("同义词或近义词替换词表，用于对数据项内容进行同义词或近义词替换，用户可以按格式1或格式2编辑词条，多个词条请换行。"),
          sp + QStringLiteral("词条末尾的空格会自动过滤，如果最后一个新词后带有空格，可以在末尾加一个 = 号，例如：旧词=新词 =。"),
          QString(), QStringLiteral("词条格式1："), sp + QStringLiteral("旧词=新词"), sp + QStringLiteral("以新词替换旧词。"),
          QString(), QStringLiteral("词条格式2："), sp + QStringLiteral("旧词=新词1=新词2…=新词N"),
          sp + QStringLiteral("从新词1、新词2……新词N中随机选择一个替换旧词，例如：中国=中华=华夏=祖国 。")}},
        {"usenum", QStringLiteral("帮助：中间配置-词条使用数"),
         {QStringLiteral("伪原创词条使用数："),
          sp + QStringLiteral("用于指定进行伪原创词条替换时从词表中选择使用多少词条，使用的词条是随机选择的。"),
          sp + QStringLiteral("本项为0时表示不限制词条数量，将使用整个词表中所有词条。")}},
        {"shuffle", QStringLiteral("帮助：中间配置-段落乱序"),
         {QStringLiteral("段落乱序强度："), sp + shuffle,
          sp + QStringLiteral("强度范围从0到10，数值越低，乱序程度越小，0为不使用段落乱序；数据项内容字数少于30字时不使用段落乱序。"),
          QString(), sp + QStringLiteral("注：段落乱序在同义词替换之后执行")}},
        {"watermark", QStringLiteral("帮助：水印设置"),
         {QStringLiteral("只有在采集配置中启用下载功能时，启用水印功能才有效；"),
          QStringLiteral("建议使用GIF和PNG格式的图片作为水印标志；")}},
    };
    for (const Help& h : helps)
        if (which == QLatin1String(h.key)) {
            if (title) *title = h.title;
            return h.lines.join(QStringLiteral("\r\n"));
        }
    // An unknown key clears the title and returns an empty body.
    if (title) title->clear();
    return {};
}

}  // namespace mk
