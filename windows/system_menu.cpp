/*
 * Maps a name to a system command through a small fixed table and deletes that entry from the
 * window's menu.
 */
#include "windows/system_menu.h"

#include "platform/window_services.h"

#include <array>
#include <utility>

namespace veltrano {

void RemoveSystemMenuItem(QWidget* window, const QString& itemName)
{
    static const std::array<std::pair<QString, unsigned>, 3> items{{
        {QStringLiteral("size"), platform::SC_SIZE},
        {QStringLiteral("move"), platform::SC_MOVE},
        {QStringLiteral("close"), platform::SC_CLOSE},
    }};
    platform::SystemMenu* menu = platform::GetSystemMenu(window, false);
    const QString name = itemName.toLower();
    for (const auto& [item, command] : items) {
        if (name == item) {
            // Deleting by command rather than by position keeps working after earlier deletions
            // have shifted the remaining entries.
            platform::DeleteMenu(menu, command, platform::MF_BYCOMMAND);
            return;
        }
    }
}

}  // namespace veltrano
