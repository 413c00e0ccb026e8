// The program speaks Chinese throughout: Qt's own texts (the buttons of
// message boxes, the calendar of date pickers, context menus) from Qt's
// zh_CN translations, and dates, month and day names in the Chinese locale.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace zq::app {

/// Installs Qt's zh_CN translations on `app` and makes zh_CN the default
/// locale. Returns false when Qt's translation file was not found (its texts
/// then stay English; said on standard error).
bool loadChineseTranslations(QCoreApplication& app);

/// Where Qt's translation files are looked for: Qt's own translations folder.
QString qtTranslationsFolder();

}  // namespace zq::app
