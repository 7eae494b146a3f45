// The widgets of the extra page over its logic (tv::ExtraPage): the settings of the adapter's
// teleservice-function block (fields, check boxes and the radio groups as combo boxes), the remote
// display with its keys, the error evaluation and the raw error list, reset, the boot-setting
// buttons, the factory functions and the hardware tests. Every control is registered with the
// view under its name in xp::.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

namespace tv {

class ExtraPage;
class QtView;

// The remote display: a fixed-pitch label that reports a click.
class DisplayField : public QLabel {
    Q_OBJECT
public:
    explicit DisplayField(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class ExtraPageWidget : public QWidget {
    Q_OBJECT
public:
    explicit ExtraPageWidget(QtView& view, QWidget* parent = nullptr);
    ~ExtraPageWidget() override;

    ExtraPage& Logic() { return *logic_; }
    // The main window's tab shows / hides the page.
    void Shown();
    void Hidden();
    // Whether a button's handler runs now.
    bool Busy() const { return busy_; }

private:
    // Runs a handler with the main window's page controls disabled; a second press while one runs
    // (the link lets events through) is dropped.
    void Run(const std::function<void()>& handler);
    void EnablePageControls(bool on);

    QtView& view_;
    std::unique_ptr<ExtraPage> logic_;
    bool busy_ = false;
};

}  // namespace tv
