// Help texts of the collection-rule editor's help icons, one table row per icon. Lines
// that continue a point begin with two ideographic spaces; most texts close with the
// block on how tags are used in a rule.
#include "config/help_texts.h"

namespace mk {

namespace {

// The closing block most help texts share: how tags are used in a rule.
const QStringList& TagBlock() {
    // A function-local static, built once on the first call and shared by reference by every
    // caller for the rest of the run. Its four points say that tags must be parted by other
    // characters, and that each tag stands for any characters. The variable tag marks text that is
    // not collected, and each tag except the variable tag appears at most once in a rule.
    // Everything else is read as a regular expression.
    static const QStringList lines = {
        QStringLiteral("标记符号："),
        QStringLiteral("1、标记之间不能相邻，必须用其他字符隔开；"),
        QStringLiteral("2、标记代表任意字符，[变量标记](<%var%>)代表不需采集的字符，其他标记代表要采集的内容；"),
        QStringLiteral("3、除[变量标记]外，同一标记在一条规则中只能出现一次；"),
        QStringLiteral("4、其余部分按正则表达式解释。")};
    return lines;
}

// Two ideographic spaces that indent a line continuing the point above. They join the following
// text by literal concatenation inside QStringLiteral, so each indented line stays one literal.
#define SP "\u3000\u3000"

// The help table: each row holds an icon's object name, the window title, the text lines and a
// closing flag.
const std::vector<HelpRow>& Rows() {
    // Built once on the first call, like the tag block. The closing flag is true on nine of the
    // thirteen rows and false on the list address, login and the two basic-settings rows. The list
    // address text spells out the step tag's five fields (loop flag, start, end, step, current
    // number) and the inner loop tag, whose loop flag is always loop. Texts that name a tag give
    // its written form in brackets after it, such as <%var%>.
    static const std::vector<HelpRow> rows = {
        {"Image1", QStringLiteral("帮助：列表页面设置-列表网址"),
         {QStringLiteral("必填项。列表网址是文章列表所在的网页，也可以是本地文件（盘符:/目录/文件名，斜杠方向均可）"),
          QStringLiteral(SP "或含通配符的本地文件夹；"),
          QStringLiteral("可以填写多个网址，每行一个，每次运行轮流使用其中一个；"),
          QStringLiteral("“添加自动列表”把网址中的计数数字换成步进标记；"),
          QStringLiteral("步进标记：<%s=循环标志,起始编号,结束编号,步长,当前编号%>"),
          QStringLiteral(SP "可有多个，由第一个的循环标志决定列表是否循环：loop 或 noloop；"),
          QStringLiteral(SP "起始编号和结束编号为数字，位数与网址一致，如“01”、“001”；起始大于结束时倒数；"),
          QStringLiteral(SP "步长为正整数；当前编号在起止范围之内；"),
          QStringLiteral("内循环标记：<%l=循环标志,起始编号,结束编号,步长,当前编号%>"),
          QStringLiteral(SP "每个网址一个，循环标志总是loop；步进标记每走一步它走完一轮，单独使用时作步进标记。")},
         false},
        {"Image4", QStringLiteral("帮助：列表页面设置-列表区域规则"),
         {QStringLiteral("可选项。缩小列表页中需要分析的范围。")}, true},
        {"Image2", QStringLiteral("帮助：列表页面设置-列表分析规则"),
         {QStringLiteral("必填项。从列表中截取文章地址、标题和缩略图；"),
          QStringLiteral("[文章地址]必须有，只能出现一次，且不能与其他标记相邻；"),
          QStringLiteral("[辅助地址]可选，用法相同；"),
          QStringLiteral("没有[文章标题]时必须设置数据项“标题”；设置了“标题”数据项时以它作为发布标题；"),
          QStringLiteral("例：<a href=\"<%fileid%>\"><%title%></a>")},
         true},
        {"Image3", QStringLiteral("帮助：列表页面设置-文章完整网址"),
         {QStringLiteral("可选项。由[文章地址]和[辅助地址]合成文章网址；为空时直接使用[文章地址]的值；"),
          QStringLiteral("例：http://www.example.com/show.asp?id=<%fileid%>"),
          QStringLiteral(SP "也可以写相对地址，按列表页网址补全，例：/show.asp?id=<%fileid%>"),
          QStringLiteral("本地文件直接写路径（2.3.7以前的版本写作“file://localhost/”加路径）。")},
         true},
        {"Image15", QStringLiteral("帮助：数据项"),
         {QStringLiteral("数据项是从文章页中截取的各项内容，每项指定所属采集页、截取规则和选项；"),
          QStringLiteral("除标题和缩略图外，数据项在数据分页之后处理，处理顺序为："),
          QStringLiteral(SP "分析数据项->字符解码->数据整理->字符解码->网址修正->伪原创->关键词检查->敏感词检查->去首尾空白->检查空值；"),
          QStringLiteral("采集规则中没有[项目内容](<%content%>)时，规则文字就是该数据项的固定值，"),
          QStringLiteral(SP "例如：数据项“typeid”的采集规则填“2”，每篇文章的typeid都是2；"),
          QStringLiteral("采集规则为空时不使用该数据项（标题、正文和缩略图除外）；"),
          QStringLiteral("设置了“标题”数据项时，以它代替列表分析规则中取得的标题；"),
          QStringLiteral("每次修改后都必须点“保存”；"),
          QStringLiteral("数据项越多，采集越慢，请只设置需要的数据项。")},
         true},
        {"Image17", QStringLiteral("帮助：采集页面"),
         {QStringLiteral("一般情况下只需一个采集页；"),
          QStringLiteral("数据项分布在多个页面中，或文章页需经过转向页才能到达时，需要增加下级采集页；"),
          QStringLiteral("每个数据项都必须属于某个采集页，不属于任何采集页的数据项既不采集也不发布；"),
          QStringLiteral("采集页从上到下依次访问：第一级采集页的网址是列表设置中得到的文章网址，"),
          QStringLiteral(SP "以下各级的网址由上一级的“下级页面网址规则”和“下级页面网址合成”得到；"),
          QStringLiteral("删除采集页时从最下一级开始删除；"),
          QStringLiteral("下级页面网址规则：有下级采集页时必填，必须有[页面地址](<%fileid%>)，只能出现一次，"),
          QStringLiteral(SP "且不能与其他标记相邻；[辅助地址]可选；"),
          QStringLiteral("下级页面网址合成：可选，为空时以[页面地址]的值作为网址；"),
          QStringLiteral(SP "可以是相对于本页的地址，例：show.asp?id=<%fileid%>"),
          QStringLiteral(SP "可以是相对于网站根目录的地址，例：/article/<%fileid%>.html"),
          QStringLiteral(SP "也可以是完整网址，例：http://www.example.com/down.asp?id=<%fileid%>&p=<%itemdata1%>"),
          QStringLiteral(SP "其中的标记引用下级页面网址规则中同名标记的值；"),
          QStringLiteral("每次修改后都必须点“保存”。")},
         true},
        {"Image5", QStringLiteral("帮助：数据分页-逻辑方式"),
         {QStringLiteral("内容分页可用两种方式之一；某个分页失败不影响文章；"),
          QStringLiteral("所属采集页：要分页的采集页级别；"),
          QStringLiteral("当前网址分解（必填）：从该级网址中截取[分页地址]；"),
          QStringLiteral("分页增量（均必填）：起始编号可大于或小于结束编号，步长为正数，"),
          QStringLiteral(SP "位数与实际网址一致（“10”不是“0010”），结束编号可估计一个上限；"),
          QStringLiteral("分页网址合成（必填）：须含[分页地址]和[分页增量]，可相对于该级网址；"),
          QStringLiteral("分页特征码（必填）：识别有效页面，由“有效页/无效页”决定其意义；"),
          QStringLiteral("尾页特征码（可选）：识别最后一页，由“非尾页/是尾页”决定其意义。")},
         true},
        {"Image7", QStringLiteral("帮助：数据分页-采集方式"),
         {QStringLiteral("分页在重复检查之后进行；每个数据项分别从首页和每个分页中截取，各部分以“#-0-#”连接；"),
          QStringLiteral("某个分页失败不影响文章；所属采集页：要分页的采集页级别；"),
          QStringLiteral("最大分页数：防止错误规则造成死循环；"),
          QStringLiteral("分页区域规则（可选，必须有[区域标记]）；分页链接规则（必填，必须有[分页地址]）；"),
          QStringLiteral("分页网址合成（可选）：为空时使用找到的链接，可相对于首页网址。")},
         true},
        {"Image14", QStringLiteral("帮助：文件下载"),
         {QStringLiteral("启用下载后，按下载文件扩展名和动态下载Url查找文件，再按数据项的文件选项查找；"),
          QStringLiteral("下载在数据项之后进行；"),
          QStringLiteral("文件网址HTML属性名：如 href、src、data；"),
          QStringLiteral("下载文件扩展名：如 rar、zip、torrent；"),
          QStringLiteral("动态下载Url：动态下载链接的网址或其一部分，如“/attachment.php”；"),
          QStringLiteral("特殊下载链接：在动态下载Url中填入“thunder://”、“flashget://”或“qqdl://”，"),
          QStringLiteral(SP "并在文件网址HTML属性名中填入存放它们的属性；"),
          QStringLiteral("各项均为每行一个。")},
         true},
        {"Image10", QStringLiteral("帮助：数据整理"),
         {QStringLiteral("整理组用于对数据项的内容进行替换和过滤；"),
          QStringLiteral("多个数据项可以使用同一个整理组，在“数据项”页的“关联整理组”中选择；"),
          QStringLiteral("组内的整理规则从上到下依次执行，每条规则作用于上一条规则的结果，"),
          QStringLiteral(SP "例如：先执行了“<div<%var%></div>”之后，后面针对某个id的div的规则就找不到内容了；"),
          QStringLiteral("保存整理组时，重复的规则会被去掉；"),
          QStringLiteral("整理组可以导入、导出，与其他用户共享；"),
          QStringLiteral("每个整理组修改后都必须点“保存”；"),
          QStringLiteral("规则和替换值只能通过单元格的“...”按钮编辑；"),
          QStringLiteral("整理组越多，采集越慢；"),
          QStringLiteral("过滤垃圾代码的规则可以用测试工具测试效果。")},
         true},
        {"Image19", QStringLiteral("帮助：采集配置-登陆设置"),
         {QStringLiteral("本项保存登录后的cookies；留空则使用浏览器自己的cookies；"),
          QStringLiteral("登录访问网址例：http://www.example.com/login.php"),
          QStringLiteral("在新窗口中登录，等显示cookies后再关闭窗口。")},
         false},
        {"Image6", QStringLiteral("帮助：基本设置-HTML有效网址属性名"),
         {QStringLiteral("必填项。值为网址的属性名，其中的相对网址会被补全；"),
          QStringLiteral("如 href、src、data；每行一个。")},
         false},
        {"Image8", QStringLiteral("帮助：基本设置-网址修正例外"),
         {QStringLiteral("可选项。含有这些文字（如“mailto:”、“javascript: ”）的链接不被补全，不区分大小写；"),
          QStringLiteral("每行一个；只用于有效网址属性名中的链接，不用于缩略图、文件地址等单独的网址。")},
         false},
    };
    return rows;
}

#undef SP

}  // namespace

// FindHelpText gets both the table and the shared tag block, so the block's lines are written once
// for all rows.
HelpText CjHelpText(const QString& icon) { return FindHelpText(Rows(), icon, TagBlock()); }

// The icon names come from the same table, so a row added there gets both its text and its place
// in this list.
QStringList CjHelpIcons() { return HelpIcons(Rows()); }

}  // namespace mk
