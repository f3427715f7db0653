#include "cli/attach_verb.h"

#include "cli/options.h"

namespace quillane::cli {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char16_t kDescription[] =
    u"把每个主数据文件（*.mdf）附加到服务器，与窗口的“附加数据库”相同：先用\n"
    u"DBCC checkprimaryfile 问服务器文件记录的数据库名和文件，再用 CREATE DATABASE … FOR ATTACH\n"
    u"附加。附加语句写出文件记录的每个文件（数据文件和日志文件）；主数据文件已不在它记录的\n"
    u"位置时，每个文件都要在它现在的目录里，用它记录的文件名。服务器在 Windows 上时，路径的\n"
    u"比较不分大小写。发送任何语句之前，先在本机读每个文件并作出与 inspect 相同的结论：\n"
    u"服务器必然拒绝的条目不发送，只报告原因和服务器将报的错误。每一步写入当天的日志：\n"
    u"程序所在的目录可写时，在它旁边的 Logs 文件夹（构建目录里是 cli/Logs，窗口的是\n"
    u"ui/Logs）；否则（安装的程序总是如此）在用户的文件夹里，与窗口共用：Linux 上是\n"
    u"$XDG_STATE_HOME/quillane/Logs（默认 ~/.local/state/quillane/Logs），Windows 上是\n"
    u"%LOCALAPPDATA%\\Quillane\\Logs。出错的报告写到标准错误，最后给出汇总。附加语句\n"
    u"执行中连接中断时，结果未知：重新连接后用 DB_ID 查明数据库是否已附加，并写入日志。\n"
    u"登录默认是集成身份验证（Linux 上用 kinit 取得的 Kerberos 票据）；-U 则用 SQL 登录，\n"
    u"密码取自 SQLCMDPASSWORD、--password-file 或终端上的提示，会话默认加密并校验证书。\n"
    u"Ctrl+C 或 SIGTERM：不再开始新的条目，正在执行的语句执行完后停下；再按一次立即结束。";
constexpr char16_t kTargets[] =
    u"主数据文件；目录则附加其中每个名字匹配 *.mdf 的文件（不区分大小写）";
constexpr char16_t kExitStatuses[] =
    u"退出状态：0 每个数据库都已附加（试运行：每个都可以附加）；1 有条目失败、结果未知、跳过\n"
    u"或已附加而所有者未设置，或目录无法读取；2 命令行有误，或在第一个条目之前无法连接服务器。";

}  // namespace

int AttachExec(const Verb& verb, const QStringList& arguments, Io& io) {
    return Execute(verb, ParseAttach(arguments),
                   VerbHelp(verb, QString::fromUtf16(kDescription),
                            {{u"文件|目录"_s, QString::fromUtf16(kTargets)}}, AttachOptions(),
                            QString::fromUtf16(kExitStatuses)),
                   io);
}

}  // namespace quillane::cli
