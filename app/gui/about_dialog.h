// The "about" box "Info über Tolvane": version, the OEM.BMP logo and the newest OS-file version
// of every adapter model.
#pragma once

#include <QDialog>
#include <QImage>

namespace tv {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The model list as the string table builds it (lines "\nName\t\tV1.72").
    const QString& ModelList() const { return modelList_; }
    static constexpr int kLogoX = 80;
    static constexpr int kLogoY = 35;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage logo_;
    QString modelList_;
};

}  // namespace tv
