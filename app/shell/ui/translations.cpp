/*
 * Makes zh_CN the default locale and installs a translator for Qt's own texts, parented to the
 * application object, trying the qtbase catalogue before qt.
 */
#include "app/shell/ui/translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

namespace zq::app {

QString qtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool loadChineseTranslations(QCoreApplication& app) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  const QString folder = qtTranslationsFolder();
  auto* translator = new QTranslator(&app);
  // qtbase holds the texts of the widgets; "qt" is the catalogue that names it.
  if (translator->load(chinese, "qtbase", "_", folder) || translator->load(chinese, "qt", "_", folder)) {
    QCoreApplication::installTranslator(translator);
    return true;
  }
  // Not installed, so deleted at once instead of staying parented to the application unused.
  delete translator;
  std::fprintf(stderr, "Velmora: Qt's Chinese translations not found in %s; its buttons stay English\n",
               folder.toLocal8Bit().constData());
  return false;
}

}  // namespace zq::app
