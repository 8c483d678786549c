// Help texts of the collection-rule editor's help icons.
#include "config/cj_editor.h"

#include <QStringList>

namespace mk {

namespace {

// The closing block most help texts share: how tags are used in a rule.
QStringList TagBlock() {
    return {QStringLiteral("标记符号："),
            QStringLiteral("1、标记之间不能相邻，必须用其他字符隔开；"),
            QStringLiteral("2、标记代表任意字符，[变量标记](<%var%>)代表不需采集的字符，其他标记代表要采集的内容；"),
            QStringLiteral("3、除[变量标记]外，同一标记在一条规则中只能出现一次；"),
            QStringLiteral("4、其余部分按正则表达式解释。")};
}

QString Join(QStringList lines, bool withTags) {
    if (withTags) lines += TagBlock();
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace

CjHelp CjHelpText(const QString& icon) {
    const QString sp = QStringLiteral("　　");
    if (icon == u"Image1")
        return {QStringLiteral("帮助：列表页面设置-列表网址"),
                Join({QStringLiteral("必填项。列表网址是文章列表所在的网页，也可以是本地文件（盘符:/目录/文件名，斜杠方向均可）"),
                      sp + QStringLiteral("或含通配符的本地文件夹；"),
                      QStringLiteral("可以填写多个网址，每行一个，每次运行轮流使用其中一个；"),
                      QStringLiteral("“添加自动列表”把网址中的计数数字换成步进标记；"),
                      QStringLiteral("步进标记：<%s=循环标志,起始编号,结束编号,步长,当前编号%>"),
                      sp + QStringLiteral("可有多个，由第一个的循环标志决定列表是否循环：loop 或 noloop；"),
                      sp + QStringLiteral("起始编号和结束编号为数字，位数与网址一致，如“01”、“001”；起始大于结束时倒数；"),
                      sp + QStringLiteral("步长为正整数；当前编号在起止范围之内；"),
                      QStringLiteral("内循环标记：<%l=循环标志,起始编号,结束编号,步长,当前编号%>"),
                      sp + QStringLiteral("每个网址一个，循环标志总是loop；步进标记每走一步它走完一轮，单独使用时作步进标记。")},
                     false)};
    if (icon == u"Image4")
        return {QStringLiteral("帮助：列表页面设置-列表区域规则"),
                Join({QStringLiteral("可选项。缩小列表页中需要分析的范围。")}, true)};
    if (icon == u"Image2")
        return {QStringLiteral("帮助：列表页面设置-列表分析规则"),
                Join({QStringLiteral("必填项。从列表中截取文章地址、标题和缩略图；"),
                      QStringLiteral("[文章地址]必须有，只能出现一次，且不能与其他标记相邻；"),
                      QStringLiteral("[辅助地址]可选，用法相同；"),
                      QStringLiteral("没有[文章标题]时必须设置数据项“标题”；设置了“标题”数据项时以它作为发布标题；"),
                      QStringLiteral("例：<a href=\"<%fileid%>\"><%title%></a>")},
                     true)};
    if (icon == u"Image3")
        return {QStringLiteral("帮助：列表页面设置-文章完整网址"),
                Join({QStringLiteral("可选项。由[文章地址]和[辅助地址]合成文章网址；为空时直接使用[文章地址]的值；"),
                      QStringLiteral("相对地址按列表页网址补全；例：http://www.example.com/show.asp?id=<%fileid%>"),
                      QStringLiteral("本地文件直接写路径（2.3.7以前的版本写作“file://localhost/”加路径）。")},
                     true)};
    if (icon == u"Image15")
        return {QStringLiteral("帮助：数据项"),
                Join({QStringLiteral("数据项是从文章页中截取的各项内容，每项指定所属采集页、截取规则和选项。")}, true)};
    if (icon == u"Image17")
        return {QStringLiteral("帮助：采集页面"),
                Join({QStringLiteral("采集页是文章的各级页面：第一级由文章网址打开，下一级由上一级页面中的链接得到。")}, true)};
    if (icon == u"Image5")
        return {QStringLiteral("帮助：数据分页-逻辑方式"),
                Join({QStringLiteral("内容分页可用两种方式之一；某个分页失败不影响文章；"),
                      QStringLiteral("所属采集页：要分页的采集页级别；"),
                      QStringLiteral("当前网址分解（必填）：从该级网址中截取[分页地址]；"),
                      QStringLiteral("分页增量（均必填）：起始编号可大于或小于结束编号，步长为正数，"),
                      sp + QStringLiteral("位数与实际网址一致（“10”不是“0010”），结束编号可估计一个上限；"),
                      QStringLiteral("分页网址合成（必填）：须含[分页地址]和[分页增量]，可相对于该级网址；"),
                      QStringLiteral("分页特征码（必填）：识别有效页面，由“有效页/无效页”决定其意义；"),
                      QStringLiteral("尾页特征码（可选）：识别最后一页，由“非尾页/是尾页”决定其意义。")},
                     true)};
    if (icon == u"Image7")
        return {QStringLiteral("帮助：数据分页-采集方式"),
                Join({QStringLiteral("分页在重复检查之后进行；每个数据项分别从首页和每个分页中截取，各部分以“#-0-#”连接；"),
                      QStringLiteral("某个分页失败不影响文章；所属采集页：要分页的采集页级别；"),
                      QStringLiteral("最大分页数：防止错误规则造成死循环；"),
                      QStringLiteral("分页区域规则（可选，必须有[区域标记]）；分页链接规则（必填，必须有[分页地址]）；"),
                      QStringLiteral("分页网址合成（可选）：为空时使用找到的链接，可相对于首页网址。")},
                     true)};
    if (icon == u"Image14")
        return {QStringLiteral("帮助：文件下载"),
                Join({QStringLiteral("启用下载后，按下载文件扩展名和动态下载Url查找文件，再按数据项的文件选项查找；"),
                      QStringLiteral("下载在数据项之后进行；"),
                      QStringLiteral("文件网址HTML属性名：如 href、src、data；"),
                      QStringLiteral("下载文件扩展名：如 rar、zip、torrent；"),
                      QStringLiteral("动态下载Url：动态下载链接的网址或其一部分，如“/attachment.php”；"),
                      QStringLiteral("特殊下载链接：在动态下载Url中填入“thunder://”、“flashget://”或“qqdl://”，"),
                      sp + QStringLiteral("并在文件网址HTML属性名中填入存放它们的属性；"),
                      QStringLiteral("各项均为每行一个。")},
                     true)};
    if (icon == u"Image10")
        return {QStringLiteral("帮助：数据整理"),
                Join({QStringLiteral("数据整理组是一组查找和替换，按顺序作用于数据项的内容。")}, true)};
    if (icon == u"Image19")
        return {QStringLiteral("帮助：采集配置-登陆设置"),
                Join({QStringLiteral("本项保存登录后的cookies；留空则使用浏览器自己的cookies；"),
                      QStringLiteral("登录访问网址例：http://www.example.com/login.php"),
                      QStringLiteral("在新窗口中登录，等显示cookies后再关闭窗口。")},
                     false)};
    if (icon == u"Image6")
        return {QStringLiteral("帮助：基本设置-HTML有效网址属性名"),
                Join({QStringLiteral("必填项。值为网址的属性名，其中的相对网址会被补全；"),
                      QStringLiteral("如 href、src、data；每行一个。")},
                     false)};
    if (icon == u"Image8")
        return {QStringLiteral("帮助：基本设置-网址修正例外"),
                Join({QStringLiteral("可选项。含有这些文字（如“mailto:”、“javascript: ”）的链接不被补全，不区分大小写；"),
                      QStringLiteral("每行一个；只用于有效网址属性名中的链接，不用于缩略图、文件地址等单独的网址。")},
                     false)};
    return {};
}

}  // namespace mk
