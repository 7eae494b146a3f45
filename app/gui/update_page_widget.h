// The widgets of the update page over its logic (tv::UpdatePage): the adapter and file versions with
// their pictures, the seven stage labels with their bars, the overall bar, the status line, the red
// warning field, and the buttons Versionscheck, Update, Werkseinstellungen, PPI-BOOT aus, Abbruch,
// the emergency loader and the log button.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tv {

class QtView;
class UpdatePage;

class UpdatePageWidget : public QWidget {
    Q_OBJECT
public:
    explicit UpdatePageWidget(QtView& view, QWidget* parent = nullptr);
    ~UpdatePageWidget() override;

    UpdatePage& Logic() { return *logic_; }
    QPushButton* VersionCheckButton() const { return check_; }
    QPushButton* UpdateButton() const { return update_; }
    QPushButton* FactoryButton() const { return factory_; }
    QPushButton* PpiBootOffButton() const { return ppiOff_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* EmergencyButton() const { return emergency_; }
    QToolButton* LogButton() const { return log_; }
    QLabel* WarningField() const { return warning_; }
    QLabel* LeftPicture() const { return leftPicture_; }
    // The colour the warning field draws its text in now.
    QColor WarningTextColour() const;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ApplyWarningColour(uint32_t colour);
    void OpenLog();

    QtView& view_;
    std::unique_ptr<UpdatePage> logic_;
    QLabel* leftPicture_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* factory_ = nullptr;
    QPushButton* ppiOff_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* emergency_ = nullptr;
    QToolButton* log_ = nullptr;
    QLabel* warning_ = nullptr;
    QColor normalText_;
};

}  // namespace tv
