// The widgets of the interface page ("Schnittstelle") over its logic (tv::InterfacePage): the
// port box, the hidden baud box, "Suchen", sixteen port rows and the Tele-Service box.
#pragma once

#include <QWidget>
#include <memory>

class QComboBox;
class QPushButton;

namespace tv {

class InterfacePage;
class QtView;

class InterfacePageWidget : public QWidget {
    Q_OBJECT
public:
    explicit InterfacePageWidget(QtView& view, QWidget* parent = nullptr);
    ~InterfacePageWidget() override;  // the page's closing step: its choices reach the application object

    InterfacePage& Logic() { return *logic_; }
    QPushButton* SearchButton() const { return search_; }
    QComboBox* PortBox() const { return port_; }
    QComboBox* BaudBox() const { return baud_; }

private:
    QtView& view_;
    std::unique_ptr<InterfacePage> logic_;
    QComboBox* port_;
    QComboBox* baud_;
    QPushButton* search_;
};

}  // namespace tv
