// The language page ("Spr&ache"): German or English, with instructions and a note on updating
// adapters of the second generation.
#pragma once

#include <QWidget>

class QRadioButton;

namespace tv {

class LanguagePage : public QWidget {
    Q_OBJECT
public:
    explicit LanguagePage(QWidget* parent = nullptr);
    ~LanguagePage() override;  // the choice becomes the language of the application object

    int16_t Choice() const { return choice_; }
    QRadioButton* German() const { return german_; }
    QRadioButton* English() const { return english_; }

signals:
    // The user chose the other language (the language command, posted to the main window).
    void LanguageCommand(int language);

private:
    void Choose(int16_t language);

    QRadioButton* german_;
    QRadioButton* english_;
    int16_t choice_;
};

}  // namespace tv
