/*
 * Translates between the stored configuration, a tree of values addressed by key paths, and the
 * records PreferParam and SaveParam. The tree has a "Default" branch, rewritten at each load, and
 * a "Custom" branch, which the getters read and the setters change. A setter puts all its values
 * first, saves once and then signals the change. Settings of the annotation kinds are handled in
 * loops that pair the names in Kinds with the members from kindsOf() by position.
 */
#include "appConfig.h"

#include <array>

namespace {

const QString Custom = QStringLiteral("Custom");
const QString Save = QStringLiteral("SaveParam");
const QString General = QStringLiteral("General");
const QString View = QStringLiteral("View");
const QString Comment = QStringLiteral("Comment");
// These strings are also keys in the store, so respelling one leaves the values saved under the
// old key unread. A new kind has to be added at the same position in kindsOf().
const QStringList Kinds = {"Highlight", "UnderLine", "Tilde", "strikethrough", "TextBox", "sticker"};

// A sticker has no colour key, neither in the defaults nor when the record is written.
bool hasColor(const QString& kind)
{
    return kind != QLatin1String("sticker");
}

// Highlights and stickers have no thickness key; the other four kinds do.
bool hasThickness(const QString& kind)
{
    return kind != QLatin1String("sticker") && kind != QLatin1String("Highlight");
}

// The value passes through float, so a stored 0.3 comes back as about 0.30000001: do not compare
// it for equality with what was written. A missing or non-numeric value gives 0.
double toDouble(const QVariant& v)
{
    return double(v.toFloat());
}

// The per-kind records of a PreferParam, in the order of Kinds.
template <typename Param> auto kindsOf(Param& p)
{
    // With a const record the pointers are to const members, so one list serves both reading and
    // writing. They point into p and must not outlive it.
    return std::array{&p.Highlight, &p.UnderLine, &p.Tilde, &p.strikethrough, &p.TextBox, &p.sticker};
}

} // namespace

appConfig::appConfig(QObject* parent) : AbstractConfig(parent)
{
    setFilePath(configFilePath(QStringLiteral("AppCfgFile.json")));
}

// "Default" is overwritten at every load, so it follows the table in writeDefaults(). "Custom" is
// filled only while it is empty, to keep the user's choices. A key added to the table later
// therefore does not reach a "Custom" branch that already has content, and the getters see it as
// missing until a setter writes it.
void appConfig::load()
{
    AbstractConfig::load();
    writeDefaults(QStringLiteral("Default"));
    if (value({Custom}).toMap().isEmpty())
        writeDefaults(Custom);
}

void appConfig::writeDefaults(const QString& branch)
{
    // Paths are relative to the branch. The "Update" and "DefaultCheck" sections and the two
    // "Research" flags have no entry, so the getters must cope with their absence.
    const QList<std::pair<QStringList, QVariant>> defaults = {
        {{Save, "BottomBarPin"}, false},
        {{Save, "ViewType"}, 0},
        {{Save, "FitViewType"}, 0},
        {{Save, "AiPolicy"}, false},
        {{Save, "convertOcrTip"}, false},
        {{Save, "LastSaveDir"}, QString("")},
        {{Save, "LastOpenDir"}, QString("")},
        {{Save, "StartUpDt"}, QString("")},
        {{General, "Recent"}, 20},
        {{General, "Restore"}, true},
        {{General, "LastSession"}, false},
        {{General, "AutoSave"}, true},
        {{General, "SaveInterval"}, 5},
        {{General, "AutoUpload"}, false},
        {{General, "convertOcrTip"}, false},
        {{General, "SpringBarIsNotRemind"}, false},
        {{View, "Navigation"}, 0},
        {{View, "PageLay"}, 1},
        {{View, "ZoomMod"}, 3},
        {{View, "AdjScale"}, 100},
        {{View, "SelMode"}, 0},
        {{Comment, "Author"}, QString("OVD")},
        {{Comment, "isDefault"}, false},
        {{Comment, "CommFont"}, QString("Arial")},
        {{Comment, "CommFontSz"}, 16},
        {{Comment, "Highlight", "Color"}, QColor(Qt::yellow)},
        {{Comment, "UnderLine", "Color"}, QColor(Qt::red)},
        {{Comment, "Tilde", "Color"}, QColor(Qt::red)},
        {{Comment, "strikethrough", "Color"}, QColor(Qt::red)},
        {{Comment, "TextBox", "Color"}, QColor(Qt::red)},
        {{Comment, "Highlight", "Opacity"}, 1},
        {{Comment, "UnderLine", "Opacity"}, 1},
        {{Comment, "Tilde", "Opacity"}, 1},
        {{Comment, "strikethrough", "Opacity"}, 1},
        {{Comment, "TextBox", "Opacity"}, 1},
        {{Comment, "sticker", "Opacity"}, 1},
        {{Comment, "UnderLine", "Thickness"}, 1},
        {{Comment, "strikethrough", "Thickness"}, 1},
        {{Comment, "Tilde", "Thickness"}, 1},
        {{Comment, "TextBox", "Thickness"}, 1},
        {{Comment, "Highlight", "Subject"}, QString("Highlight")},
        {{Comment, "UnderLine", "Subject"}, QString("Underline")},
        {{Comment, "Tilde", "Subject"}, QString("Tilde")},
        {{Comment, "strikethrough", "Subject"}, QString("Strikethrough")},
        {{Comment, "TextBox", "Subject"}, QString("Textbox")},
        {{Comment, "sticker", "Subject"}, QString("Sticker")},
    };
    // The branch name goes in front: for "Custom" the Tilde colour lands under Custom, Comment,
    // Tilde, Color.
    for (const auto& [path, v] : defaults)
        putValue(QStringList{branch} + path, v);
    saveContent();
}

// A field the kind does not have is not looked up and keeps the initial value from
// CommentKindParam: for "sticker" only opacity and subject are read.
CommentKindParam appConfig::readKind(const QString& kind) const
{
    CommentKindParam param;
    if (hasColor(kind))
        param.Color = value({Custom, Comment, kind, "Color"}).value<QColor>();
    param.Opacity = toDouble(value({Custom, Comment, kind, "Opacity"}));
    param.Subject = value({Custom, Comment, kind, "Subject"}).toString();
    if (hasThickness(kind))
        param.Thickness = toDouble(value({Custom, Comment, kind, "Thickness"}));
    return param;
}

// Builds the record from the "Custom" branch key by key; a missing key converts to 0, false, an
// empty text or an invalid date. It is not const because correctOpacities() may write to the store
// during this read.
PreferParam appConfig::preferParam()
{
    PreferParam p;
    p.Recent = value({Custom, General, "Recent"}).toInt();
    p.Restore = value({Custom, General, "Restore"}).toBool();
    p.LastSession = value({Custom, General, "LastSession"}).toBool();
    p.AutoSave = value({Custom, General, "AutoSave"}).toBool();
    p.SaveInterval = value({Custom, General, "SaveInterval"}).toInt();
    p.AutoUpload = value({Custom, General, "AutoUpload"}).toBool();
    p.SpringBarIsNotRemind = value({Custom, General, "SpringBarIsNotRemind"}).toBool();
    p.Navigation = value({Custom, View, "Navigation"}).toInt();
    p.PageLay = value({Custom, View, "PageLay"}).toInt();
    p.ZoomMod = value({Custom, View, "ZoomMod"}).toInt();
    p.AdjScale = value({Custom, View, "AdjScale"}).toInt();
    p.SelMode = value({Custom, View, "SelMode"}).toInt();
    // The pointers lead into p, so the loop fills the record in place.
    const auto kinds = kindsOf(p);
    for (qsizetype i = 0; i < Kinds.size(); ++i)
        *kinds[i] = readKind(Kinds[i]);
    p.CommFont = value({Custom, Comment, "CommFont"}).toString();
    p.CommFontSz = value({Custom, Comment, "CommFontSz"}).toInt();
    p.Author = value({Custom, Comment, "Author"}).toString();
    p.isDefault = value({Custom, Comment, "isDefault"}).toBool();
    p.Update.CheckDay = value({Custom, "Update", "CheckDay"}).toInt();
    p.Update.LastTipDate = value({Custom, "Update", "LastTipDate"}).toDateTime();
    p.DefaultCheck.CheckEnable = value({Custom, "DefaultCheck", "CheckEnable"}).toBool();
    p.DefaultCheck.CheckDay = value({Custom, "DefaultCheck", "CheckDay"}).toInt();
    p.DefaultCheck.LastDate = value({Custom, "DefaultCheck", "LastDate"}).toDateTime();
    // Must come after the loop over the kinds, since it judges the opacities read there.
    correctOpacities(p);
    // With no default in the table, a missing interval reads as 0 and becomes 14 here. Only the
    // returned record is changed; the store gets the 14 when a caller passes the record to
    // setPreferParam().
    if (p.Update.CheckDay < 1)
        p.Update.CheckDay = 14;
    return p;
}

// An opacity that has dropped to (almost) nothing would make new annotations invisible: the
// store is repaired for the next read, this record keeps what was read.
void appConfig::correctOpacities(const PreferParam& param)
{
    const auto kinds = kindsOf(param);
    for (qsizetype i = 0; i < Kinds.size(); ++i) {
        // The limit itself counts as too faint: a stored 0.01 comes through float as slightly less
        // and is reset to 1, while 0.02 stays.
        if (kinds[i]->Opacity <= 0.01)
            setValue({Custom, Comment, Kinds[i], "Opacity"}, 1);
    }
}

// The two flags keep keys a kind does not use out of the store. Nothing is saved here;
// setPreferParam() does that once after its last value.
void appConfig::putKind(const QString& kind, const CommentKindParam& param, bool withColor, bool withThickness)
{
    if (withColor)
        putValue({Custom, Comment, kind, "Color"}, param.Color);
    putValue({Custom, Comment, kind, "Opacity"}, param.Opacity);
    putValue({Custom, Comment, kind, "Subject"}, param.Subject);
    if (withThickness)
        putValue({Custom, Comment, kind, "Thickness"}, param.Thickness);
}

// Replaces every preference it knows, not just the changed ones. To alter one setting, start from
// the record preferParam() returns; fields left at their initial values would overwrite the stored
// ones.
void appConfig::setPreferParam(const PreferParam& p)
{
    putValue({Custom, General, "Recent"}, p.Recent);
    putValue({Custom, General, "Restore"}, p.Restore);
    putValue({Custom, General, "LastSession"}, p.LastSession);
    putValue({Custom, General, "AutoSave"}, p.AutoSave);
    putValue({Custom, General, "SaveInterval"}, p.SaveInterval);
    putValue({Custom, General, "AutoUpload"}, p.AutoUpload);
    putValue({Custom, General, "SpringBarIsNotRemind"}, p.SpringBarIsNotRemind);
    putValue({Custom, View, "Navigation"}, p.Navigation);
    putValue({Custom, View, "PageLay"}, p.PageLay);
    putValue({Custom, View, "ZoomMod"}, p.ZoomMod);
    putValue({Custom, View, "AdjScale"}, p.AdjScale);
    putValue({Custom, View, "SelMode"}, p.SelMode);
    const auto kinds = kindsOf(p);
    // hasColor() and hasThickness() decide here as they do in readKind(), so the keys written are
    // the keys read.
    for (qsizetype i = 0; i < Kinds.size(); ++i)
        putKind(Kinds[i], *kinds[i], hasColor(Kinds[i]), hasThickness(Kinds[i]));
    putValue({Custom, Comment, "Author"}, p.Author);
    putValue({Custom, Comment, "isDefault"}, p.isDefault);
    putValue({Custom, Comment, "CommFont"}, p.CommFont);
    putValue({Custom, Comment, "CommFontSz"}, p.CommFontSz);
    putValue({Custom, "Update", "CheckDay"}, p.Update.CheckDay);
    putValue({Custom, "Update", "LastTipDate"}, p.Update.LastTipDate);
    putValue({Custom, "DefaultCheck", "CheckEnable"}, p.DefaultCheck.CheckEnable);
    putValue({Custom, "DefaultCheck", "CheckDay"}, p.DefaultCheck.CheckDay);
    putValue({Custom, "DefaultCheck", "LastDate"}, p.DefaultCheck.LastDate);
    // The signal comes last, so a listener that calls preferParam() in response gets the complete
    // new set.
    saveContent();
    emit ToUpdatePreferParam();
}

// Reads the "SaveParam" section of "Custom". Unlike preferParam() it repairs nothing and leaves
// the store untouched.
SaveParam appConfig::saveParam() const
{
    SaveParam p;
    p.BottomBarPin = value({Custom, Save, "BottomBarPin"}).toBool();
    p.ViewType = value({Custom, Save, "ViewType"}).toInt();
    p.FitViewType = value({Custom, Save, "FitViewType"}).toInt();
    p.AiPolicy = value({Custom, Save, "AiPolicy"}).toBool();
    p.convertOcrTip = value({Custom, Save, "convertOcrTip"}).toBool();
    p.LastSaveDir = value({Custom, Save, "LastSaveDir"}).toString();
    p.LastOpenDir = value({Custom, Save, "LastOpenDir"}).toString();
    p.StartUpDt = value({Custom, Save, "StartUpDt"}).toDateTime();
    // This flag and the next have no default in the table. Testing for presence tells "never
    // stored" from a stored false: when absent, the initial value in SaveParam stands.
    const QVariant show = value({Custom, Save, "ResearchWidgetShow"});
    if (show.isValid())
        p.ResearchWidgetShow = show.toBool();
    const QVariant again = value({Custom, Save, "ResearchAfterMod"});
    if (again.isValid())
        p.ResearchAfterMod = again.toBool();
    return p;
}

// Writes the whole section, including both "Research" flags, so after the first call these are
// present and saveParam() no longer falls back to their initial values. As in setPreferParam(),
// pass a record obtained from the getter to keep the other fields.
void appConfig::setSaveParam(const SaveParam& p)
{
    putValue({Custom, Save, "BottomBarPin"}, p.BottomBarPin);
    putValue({Custom, Save, "ViewType"}, p.ViewType);
    putValue({Custom, Save, "FitViewType"}, p.FitViewType);
    putValue({Custom, Save, "AiPolicy"}, p.AiPolicy);
    putValue({Custom, Save, "convertOcrTip"}, p.convertOcrTip);
    putValue({Custom, Save, "LastSaveDir"}, p.LastSaveDir);
    putValue({Custom, Save, "LastOpenDir"}, p.LastOpenDir);
    putValue({Custom, Save, "StartUpDt"}, p.StartUpDt);
    putValue({Custom, Save, "ResearchWidgetShow"}, p.ResearchWidgetShow);
    putValue({Custom, Save, "ResearchAfterMod"}, p.ResearchAfterMod);
    saveContent();
    emit ToUpdateSaveParam();
}
