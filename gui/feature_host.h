#pragma once
// What the application offers each feature: the services kept for the whole
// run and the places where a feature's tab and windows hook into the main
// window. The application implements it; every feature has a small wiring
// class in its own folder that takes a `FeatureHost`, so a feature never
// reaches up into the application, and adding one is an object and a few
// lines in the application.
#include <QMetaObject>

#include <functional>

class QObject;
class QWidget;

namespace sondeck {

class BoxPresenter;
class ControllerLink;
class FrameBuilder;
class SerialPort;
class SettingsStore;
class UiFeedback;
struct ProgramFonts;

// The main window's tabs, in their order.
enum class MainTab : int { General = 0, Terminal, Tables, Reflash, Calibrate, DisplayConfig, Count };

class FeatureHost {
public:
    virtual ~FeatureHost() = default;

    virtual SettingsStore& settings() = 0;
    // The link port, the command protocol on it and the builder of the
    // frames the program sends: one of each for the run.
    virtual SerialPort& link() = 0;
    virtual ControllerLink& controller() = 0;
    virtual FrameBuilder& frameBuilder() = 0;
    // The main window's status bar and boxes; the presenter of every box.
    virtual UiFeedback* feedback() const = 0;
    virtual BoxPresenter* boxes() const = 0;
    virtual const ProgramFonts& fonts() const = 0;

    // Puts a feature's page in place of a main-window tab (title kept).
    virtual void setTabPage(MainTab tab, QWidget* page) = 0;
    virtual MainTab currentTab() const = 0;
    // Calls `fn` on every 10 ms beat until `context` goes away or the
    // connection is broken. The beat runs only while something listens.
    virtual QMetaObject::Connection onBeat(QObject* context, std::function<void()> fn) = 0;
};

}  // namespace sondeck
