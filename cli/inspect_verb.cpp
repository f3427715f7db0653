#include "cli/inspect_verb.h"

#include "cli/options.h"

namespace quillane::cli {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char16_t kDescription[] =
    u"查看每个主数据文件（*.mdf）记录的数据库名、版本、排序规则、状态和全部文件，\n"
    u"附加时要用的每个文件在这台机器上是否就位，以及附加能否成功、\n"
    u"不能时服务器会报哪个错误。主数据文件仍在它记录的位置时，附加用记录的路径；\n"
    u"否则每个文件都要在主数据文件现在的目录里，用它记录的文件名。结论与试运行和\n"
    u"真正附加时的结论相同。不需要服务器，也不需要登录。";
constexpr char16_t kTargets[] =
    u"主数据文件；目录则查看其中每个名字匹配 *.mdf 的项（不区分大小写）";
constexpr char16_t kExitStatuses[] =
    u"退出状态：0 每个文件都可以附加；1 有文件不能附加或目录无法读取；2 命令行有误。";

}  // namespace

int InspectExec(const Verb& verb, const QStringList& arguments, Io& io) {
    return Execute(verb, ParseInspect(arguments),
                   VerbHelp(verb, QString::fromUtf16(kDescription),
                            {{u"文件|目录"_s, QString::fromUtf16(kTargets)}}, InspectOptions(),
                            QString::fromUtf16(kExitStatuses)),
                   io);
}

}  // namespace quillane::cli
