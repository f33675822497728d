#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// The look shared by every skinned control and window of the program.
namespace skin {

// The skin's font families where installed, else their stand-ins.
QString yaheiFamily();  // "Microsoft YaHei" (微软雅黑)
QString songFamily();   // "SimSun" (宋体)

QFont yaheiFont(int pointSize, bool bold = false);
QFont songFont(int pointSize);

inline const QColor kStripTop{0x3a, 0x8e, 0xe6};
inline const QColor kStripBottom{0x22, 0x6c, 0xc4};
inline const QColor kPanel{0x2b, 0x2f, 0x3a};
inline const QColor kPanelLight{0x36, 0x3b, 0x48};
inline const QColor kAccent{0x4a, 0xa3, 0xff};

// Style sheet of the plain text buttons.
QString buttonStyle();

}  // namespace skin
