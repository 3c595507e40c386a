#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

// Defaults of one annotation kind under "Comment".
struct CommentKindParam {
    QColor Color;
    double Opacity = 0;
    QString Subject;
    double Thickness = 0;
};

// The preferences record; every field bears the name of its key in "AppCfgFile.json".
struct PreferParam {
    // General
    int Recent = 0;
    bool Restore = false;
    bool LastSession = false;
    bool AutoSave = false;
    int SaveInterval = 0;
    bool AutoUpload = false;
    bool SpringBarIsNotRemind = false;
    // View
    int Navigation = 0;
    int PageLay = 0;
    int ZoomMod = 0;
    int AdjScale = 0;
    int SelMode = 0;
    // Comment, per kind
    CommentKindParam Highlight;
    CommentKindParam UnderLine;
    CommentKindParam Tilde;
    CommentKindParam strikethrough;
    CommentKindParam TextBox;
    CommentKindParam sticker;
    // Comment
    QString CommFont;
    int CommFontSz = 0;
    QString Author;
    bool isDefault = false;

    struct UpdateGroup {
        int CheckDay = 0; // days between update checks; 9999 means never
        QDateTime LastTipDate;
    } Update;

    struct DefaultCheckGroup {
        bool CheckEnable = false;
        int CheckDay = 1;
        QDateTime LastDate;
    } DefaultCheck;
};
