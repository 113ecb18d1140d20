// The local stylesheets a page links, which the maximum form reads for the CSS
// that makes white space visible or styles strong and em. Only files inside
// the run's directory count, reached without following a link.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano::pipeline {

// Where, beneath the run's directory, lies the stylesheet that a page in
// `pageDirectory` (relative to that directory, "" for its top) links as
// `href`; empty when the href names another site, an absolute path, or a
// place above the run's directory.
std::optional<QByteArray> StylesheetPath(const QByteArray& pageDirectory, std::string_view href);

// The text of every local stylesheet `page` links, read beneath the directory
// `root`; a sheet that cannot be read, or is larger than a megabyte, is left out.
std::vector<std::string> ReadLinkedStylesheets(int root, const QByteArray& pageDirectory, std::string_view page);
// The same for the page the editor holds, from the directory of its file.
std::vector<std::string> ReadLinkedStylesheets(const QString& pageFile, std::string_view page);

}  // namespace veltrano::pipeline
