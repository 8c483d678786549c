// Help texts of the posting-rule editor's help icons, one table row per icon: the post,
// check and reply interfaces and what they answer, the account list, the success
// signature, translation, the parameter names and values, and simulated web posting.
// Lines that continue a point begin with two ideographic spaces.
#include "config/help_texts.h"

#include <vector>

namespace mk {

namespace {

// SP sits ahead of a literal inside QStringLiteral, so its two ideographic spaces join that
// literal at compile time and the indent becomes part of the line's own text. The macro is
// undefined right after the table, so the short name stays inside this file's table code.
#define SP "\u3000\u3000"

// Builds the table once, on the first call, as a function-local static and returns a reference to
// it. Every lookup shares that one copy, and the reference stays valid until the program ends.
const std::vector<HelpRow>& Rows() {
    // The table has eleven rows. Each row is an icon name, a popup title and the lines of text in
    // display order. The rows are not sorted by icon number (Image1, Image4, Image6 … Image2,
    // Image3), so lookups must go by name, never by position. The example addresses and accounts
    // in the lines are display text only.
    static const std::vector<HelpRow> rows = {
        {"Image1", QStringLiteral("帮助：发布配置-检查网址"),
         {QStringLiteral("检查网址是目标网站检查文章是否重复的接口地址，可选项，为空时不检查文章重复；"),
          QStringLiteral("检查时以POST方式提交，检查网址可以带参数，"),
          QStringLiteral(SP "例：http://www.example.com/mk_check.php?title=<%title%>"),
          QStringLiteral("网址中必须有文章标题标记<%title%>（点“文章标题”插入），检查时换成要发布的文章标题；"),
          QStringLiteral("检查接口的返回值：目标网站已有该文章时返回1，没有时返回0。")}},
        {"Image4", QStringLiteral("帮助：发布设置-发布网址"),
         {QStringLiteral("发布网址是目标网站接收文章的发布接口地址，必填项；"),
          QStringLiteral("发布时以POST方式提交，发布网址不能带参数（模拟Web发布除外），"),
          QStringLiteral(SP "数据项之外的参数在“发布项”页的“参数取值”中设置；"),
          QStringLiteral("发布成功时接口返回“[ok]”或1，或者返回内容中含有“发布成功特征码”；"),
          QStringLiteral("启用独立回复时，发布接口还须按以下格式返回回复所需的参数："),
          QStringLiteral(SP "[reply]文章主题ID参数名=文章ID;其他参数名1=参数值1;其他参数名2=参数值2[/reply]"),
          QStringLiteral(SP "各参数之间以“;”分隔，回复时以这些参数提交到回复网址。")}},
        {"Image6", QStringLiteral("帮助：发布配置-文件显示URL"),
         {QStringLiteral("文件显示URL是用FTP上传的文件在网站上的访问路径，文章中的文件地址将换成这个路径；"),
          QStringLiteral("只用于采集时下载的文件，未下载的文件仍使用原网址；"),
          QStringLiteral("可以是完整网址，例：http://www.example.com/uploadfile/"),
          QStringLiteral(SP "也可以是相对地址，例：/uploadfile/"),
          QStringLiteral("不要填写按日期建立的子目录，子目录由“在FTP路径及显示URL下建立子目录”自动加上。")}},
        {"Image8", QStringLiteral("帮助：发布配置-模拟发布"),
         {QStringLiteral("模拟Web发布以用户登录的方式，直接使用网站本身的发布程序发布文章，不需要上传发布接口文件；"),
          QStringLiteral("没有填写检查网址时不检查文章重复；"),
          QStringLiteral("发布的参数来自数据项和“发布项”页的参数取值，参数名须与网站发布页面表单中的名称一致；"),
          QStringLiteral("以登录后取得的COOKIES的身份发布，不使用用户发布参数名和帐号密码队列；"),
          QStringLiteral("尽量不要使用文件下载和FTP上传，网站发布程序一般不能接收这些文件；"),
          QStringLiteral("本功能有一定局限，需要验证码或动态校验参数的发布页面不能模拟，不能保证适用于所有网站；"),
          QStringLiteral("发布是否成功由“发布成功特征代码”判断，为空时返回内容为空才算成功。")}},
        {"Image9", QStringLiteral("帮助：发布配置-帐号密码队列"),
         {QStringLiteral("格式：用户名1=密码1"),
          QStringLiteral(SP "每行一个帐号，例："),
          QStringLiteral(SP "zhangsan=123456"),
          QStringLiteral(SP "lisi=abc888"),
          QStringLiteral("发布时从队列中随机选取一个帐号，用户名和密码分别提交到用户发布参数名和密码发布参数名；"),
          QStringLiteral("勾选“发布和回复使用相同账号”时，同一篇文章的发布和回复使用同一个帐号，"),
          QStringLiteral(SP "否则回复使用队列中的其他帐号。")}},
        {"Image12", QStringLiteral("帮助：发布配置-发布成功特征码"),
         {QStringLiteral("发布成功特征码是发布成功后网站返回内容中一定会有的文字；"),
          QStringLiteral("为空时：接口发布不使用特征码，以返回“[ok]”或1判断发布成功；"),
          QStringLiteral(SP "模拟Web发布只有返回内容为空才算成功；"),
          QStringLiteral("填写后：返回内容中含有特征码时才算发布成功，不区分大小写；"),
          QStringLiteral(SP "例：发布成功后页面显示“帖子发表成功”，可填写“发表成功”。")}},
        {"Image13", QStringLiteral("帮助：发布配置-翻译对象参数表"),
         {QStringLiteral("填写需要翻译的参数名，每行一个，不能含有空格；"),
          QStringLiteral("翻译在参数取值完成之后、参数整理之前进行，翻译的是参数的最终取值；"),
          QStringLiteral("鉴于翻译平台对于HTML代码处理不准确，建议仅对纯文字内容使用翻译，"),
          QStringLiteral(SP "例如标题、关键词、摘要等参数。")}},
        {"Image2", QStringLiteral("帮助：发布设置-回复"),
         {QStringLiteral("回复关联参数名：回复内容所对应的参数名称（不是数据项名称），为空时默认为“正文”参数；"),
          QStringLiteral(SP "该参数的取值匹配多条时，第一条随文章发布，其余各条作为回复逐条提交；"),
          QStringLiteral("回复网址：回复接口的地址，须与回复接口对应使用，网址不带参数；"),
          QStringLiteral(SP "回复参数由发布接口返回的[reply]…[/reply]给出（见发布网址的帮助）；"),
          QStringLiteral("独立回复与模拟Web发布不能同时使用，启用其中一个时另一个自动关闭。")}},
        {"Image3", QStringLiteral("帮助：发布设置-发布项"),
         {QStringLiteral("发布项参数名是发布接口或网站发布表单中接收各项内容的参数名称；"),
          QStringLiteral("标题发布参数名、正文发布参数名和文章网址发布参数名分别对应采集规则中"),
          QStringLiteral(SP "“标题”、“正文”、“文章网址”三个固定数据项；在参数取值中设置这三个参数时，取值不能为空；"),
          QStringLiteral("用户发布参数名、密码发布参数名和文件列表发布参数名不对应数据项，也不能在参数取值中设置："),
          QStringLiteral(SP "用户名和密码取自帐号密码队列，文件列表是文章下载保存的文件列表；"),
          QStringLiteral("参数名不能含有“< > = / @ % ' ”等符号。")}},
        {"Image5", QStringLiteral("帮助：发布配置-参数取值"),
         {QStringLiteral("参数取值可以是固定值，也可以由数据项的值组合而成；"),
          QStringLiteral("数据项标记：<[数据项名称]>，发布时换成该数据项的值，例：<[标题]>"),
          QStringLiteral("随机值标记：<%r=取值范围%>，发布时从范围中随机选取一个值，例："),
          QStringLiteral(SP "<%r=1-99%>  从1到99中随机选取一个数字；"),
          QStringLiteral(SP "<%r=a-z%>、<%r=A-Z%>  随机选取一个小写或大写字母；"),
          QStringLiteral(SP "<%r=abc,9527,中国%>  从逗号分隔的各项中随机选取一项；"),
          QStringLiteral(SP "<%r=1-99,a-z,A-Z,中国%>  范围和文字可以混合使用；"),
          QStringLiteral("每次修改参数取值后都必须点“保存”。")}},
        {"Image7", QStringLiteral("帮助：发布配置-来源网址"),
         {QStringLiteral("来源网址（Referer）只用于模拟Web发布，可以为空；"),
          QStringLiteral("为空时默认使用发布网址作为来源网址；"),
          QStringLiteral("可以是完整网址，例：http://www.example.com/post.php?action=new"),
          QStringLiteral(SP "也可以是相对于发布网址的地址，例：post.php?action=new"),
          QStringLiteral("只取第一行。")}},
    };
    return rows;
}

#undef SP

}  // namespace

// Looks up the row whose icon name equals `icon` by passing it and the shared table to
// FindHelpText. The names it can match are the ones in the table above, for example Image5 for the
// parameter-value help.
HelpText PostHelpText(const QString& icon) { return FindHelpText(Rows(), icon); }

// Passes the same shared table to HelpIcons, so the icon names offered come from the same eleven
// rows that PostHelpText searches.
QStringList PostHelpIcons() { return HelpIcons(Rows()); }

}  // namespace mk
