// The dialog "Protokoll": shows a trace list and saves it to a file. The list belongs to the caller.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace tv {

class ProtocolDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProtocolDialog(const std::vector<std::string>& trace, QWidget* parent = nullptr);

    QListWidget* List() const { return list_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* OkButton() const { return ok_; }

    // "Speichern": asks for the file (through App().view) and writes the list, "\r\n" after each line.
    void Save();

private:
    const std::vector<std::string>& trace_;
    QListWidget* list_;
    QPushButton* ok_;
    QPushButton* save_;
};

}  // namespace tv
