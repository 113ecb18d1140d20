// The words a directory run shows for each page: the result line and its figure.
#pragma once

#include "pipeline/page_result.h"

#include <QByteArray>
#include <QString>

namespace veltrano::pipeline {

// The result list's line: the name, a tab, and the figure: the gain for a page
// written, "não gravado" for a page that failed, "0%" for one left as it was.
QByteArray ResultLine(const PageResult& result);
// The same for the window, with the name in a readable form.
QString ResultText(const PageResult& result);
// A readable form of a raw name: UTF-8 when it is valid, each other byte as its Latin-1 character.
QString DisplayName(const QByteArray& name);
// The figure alone.
QString ResultFigure(const PageResult& result);
inline const QString NotWrittenFigure = QStringLiteral("não gravado");

}  // namespace veltrano::pipeline
