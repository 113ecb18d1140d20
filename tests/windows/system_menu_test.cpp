/*
 * Checks that removing a system menu item by name takes away exactly one command, or none when the
 * name doesn't match. Each data row gives the names to remove and the command expected to go. The
 * test lists a new window's commands, makes the calls and lists them again, then checks the size
 * limits and window flags too. A second test makes the call on a frameless window and expects no
 * change.
 */
#include "platform/window_services.h"
#include "windows/system_menu.h"

#include <QTest>
#include <QWidget>

#include <vector>

using namespace veltrano;
using namespace veltrano::platform;

namespace {

std::vector<unsigned> RemainingCommands(QWidget* window)
{
    std::vector<unsigned> remaining;
    // The fixed order lets two lists be compared directly, element by element.
    for (unsigned command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
        if (SystemMenuHas(window, command))
            remaining.push_back(command);
    return remaining;
}

}  // namespace

class SystemMenuTest : public QObject {
    Q_OBJECT

private slots:
    void removesByName_data()
    {
        QTest::addColumn<QStringList>("names");  // the calls, in order
        QTest::addColumn<int>("removed");        // the one command gone, or 0 for none
        QTest::newRow("size") << QStringList{"size"} << int(SC_SIZE);
        QTest::newRow("Size as size") << QStringList{"Size"} << int(SC_SIZE);
        QTest::newRow("SIZE as size") << QStringList{"SIZE"} << int(SC_SIZE);
        QTest::newRow("move") << QStringList{"Move"} << int(SC_MOVE);
        QTest::newRow("close") << QStringList{"CLOSE"} << int(SC_CLOSE);
        QTest::newRow("size twice removes it once") << QStringList{"size", "size"} << int(SC_SIZE);
        QTest::newRow("leading blank removes nothing") << QStringList{" size"} << 0;
        QTest::newRow("trailing blank removes nothing") << QStringList{"size "} << 0;
        QTest::newRow("empty name removes nothing") << QStringList{""} << 0;
        QTest::newRow("maximize is not in the table") << QStringList{"maximize"} << 0;
        QTest::newRow("a prefix is not a match") << QStringList{"siz"} << 0;
    }
    void removesByName()
    {
        QFETCH(QStringList, names);
        QFETCH(int, removed);
        QWidget window;
        window.resize(320, 240);
        std::vector<unsigned> expected = RemainingCommands(&window);
        // A command absent from the start would be missing from both lists, and its row would pass
        // without proving a removal.
        QCOMPARE(expected.size(), 6u);
        // No command is 0, so those rows keep all six; for "size" five stay: restore, move,
        // minimize, maximize, close.
        std::erase(expected, unsigned(removed));
        const Qt::WindowFlags flagsBefore = window.windowFlags();
        for (const QString& name : names)
            RemoveSystemMenuItem(&window, name);
        QCOMPARE(RemainingCommands(&window), expected);
        // Only losing the size command may pin the window to one size.
        QCOMPARE(window.minimumSize() == window.maximumSize(), removed == int(SC_SIZE));
        // Untouched default flags still give the frame its close button.
        const bool closeButton =
            window.windowFlags() == flagsBefore || window.windowFlags().testFlag(Qt::WindowCloseButtonHint);
        QCOMPARE(closeButton, removed != int(SC_CLOSE));
    }

    void windowWithoutTheCommandStaysAsItWas()
    {
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.resize(320, 240);
        RemoveSystemMenuItem(&window, "size");
        QVERIFY(window.minimumSize() != window.maximumSize());
        // Qt itself adds Qt::Window to a widget without a parent.
        QCOMPARE(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    }
};

QTEST_MAIN(SystemMenuTest)
#include "system_menu_test.moc"
