#pragma once

class QCoreApplication;
class QTranslator;

// Qt's own texts (standard dialog buttons, text-field context menus, the
// colour and font dialogs) in the program's language, Simplified Chinese,
// whatever the system locale: Qt's qtbase_zh_CN catalogue from its
// translations folder is installed into the application. Returns the
// translator (owned by the application), or null when the catalogue is not
// installed; Qt then keeps its English texts.
QTranslator* installQtChinese(QCoreApplication& app);
