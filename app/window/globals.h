#pragma once
// Process-wide globals that start-up fills or reads (the executable tail, the title, the
// privilege name). Built when the program loads, in the order of globals.cpp.
#include <QByteArray>
#include <QString>

// Holder class of the program's globals; it has no instance state.
class rg_QuanJuBianLiang1 {};

extern QByteArray gExeTailImage;       // background picture cut from the executable's tail
extern QByteArray gExeTailMusic;       // music cut from the tail, only when the switch reads "yes"
extern QString gExeTailMusicFlag;      // the build's music switch (QV_MUSIC_FLAG); no code changes it
extern QString gWindowTitle;           // "Quorval客户端安装"
extern QString gImageTagSeparator;     // "|", second half of the picture tag
extern QString gPrivilegeNameTcb;      // "SeTcbPrivilege"
// gFieldSeparator ("|", second half of the music tag) lives with the request token.

// Initialises libcurl for the whole process; runs when the program loads and registers
// the matching clean-up for a normal exit. Safe to call again: it runs once.
void initCurlGlobal();
