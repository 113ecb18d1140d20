/*
 * Turns a page's result into a line of name, tab and figure, as raw bytes or as text for display.
 */
#include "pipeline/result_texts.h"

#include "engine/compaction.h"

#include <QStringDecoder>

#include <optional>
#include <string>

namespace veltrano::pipeline {

QString ResultFigure(const PageResult& result)
{
    if (result.status == PageStatus::Failed)
        return NotWrittenFigure;
    if (result.status == PageStatus::Rewritten) {
        // Without a figure from these two lengths, the result falls through to "0%".
        if (std::optional<std::string> figure = ImprovementText(double(result.lengthAfter), double(result.lengthBefore)))
            return QString::fromStdString(*figure);
    }
    return QStringLiteral("0%");
}

QByteArray ResultLine(const PageResult& result)
{
    return result.relativePath + '\t' + ResultFigure(result).toUtf8();
}

QString ResultText(const PageResult& result)
{
    return DisplayName(result.relativePath) + QLatin1Char('\t') + ResultFigure(result);
}

QString DisplayName(const QByteArray& name)
{
    // Stateless makes a sequence cut off at the end of the name an error instead of input still
    // pending.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(name);
    if (!decoder.hasError())
        return text;
    // Latin-1 gives each byte a character, so no name fails here.
    return QString::fromLatin1(name);
}

}  // namespace veltrano::pipeline
