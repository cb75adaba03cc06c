#pragma once
// The entry points of the window module (the program's windows, built as a
// shared module on Qt Widgets and loaded only when a window can be seen).
// The module calls the plug-in's code in the program that loaded it; the
// program exports it for that.
//
// vorlanta_windowApplication: the application object of a process that
// shows windows (a QApplication; Qt Widgets need one, and it must be the
// process's only application object). vorlanta_windowKit: the kit the
// plug-in makes its windows with; it lives as long as the process.

class QGuiApplication;
class WindowKit;

extern "C" {
using WindowApplicationEntry = QGuiApplication *(*)(int &argc, char **argv);
using WindowKitEntry = WindowKit *(*)();
QGuiApplication *vorlanta_windowApplication(int &argc, char **argv);
WindowKit *vorlanta_windowKit();
}
