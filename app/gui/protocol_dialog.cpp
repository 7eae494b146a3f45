/*
 * Shows trace lines in a list with a monospace font and lets the user save them to a file. The
 * dialog keeps only a reference to the caller's vector, so the vector must outlive the dialog and
 * any Save call. Save asks for a path through the application's view and passes the lines to
 * SaveTraceFile.
 */
#include "protocol_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "logfile.h"
#include "strings.h"
#include "toolapp.h"

namespace tv {
namespace {

QString T(int id) { return QString::fromUtf8(Text(id)); }

}  // namespace

ProtocolDialog::ProtocolDialog(const std::vector<std::string>& trace, QWidget* parent)
    : QDialog(parent), trace_(trace) {
    setWindowTitle(T(IDS_PROTOCOL_CAPTION));
    resize(542, 340);  // 361 x 209 dialog units
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget;
    list_->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), font().pointSize()));
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(T(IDS_PROTOCOL_OK));
    save_ = new QPushButton(T(IDS_PROTOCOL_SAVE));
    ok_->setDefault(true);
    buttons->addWidget(ok_);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(save_, &QPushButton::clicked, this, &ProtocolDialog::Save);

    // An empty trace shows a single notice line and hides the save button, so the notice itself
    // can't be saved.
    if (trace_.empty()) {
        list_->addItem(T(IDS_PROTOCOL_EMPTY));
        save_->setEnabled(false);
        save_->hide();
    } else {
        for (const std::string& line : trace_) list_->addItem(QString::fromUtf8(line));
    }
}

void ProtocolDialog::Save() {
    // Without a view there is no way to ask for a file, so nothing happens.
    if (!App().view) return;
    FileRequest request;
    request.filter = Text(IDS_PROTOCOL_FILTER);
    request.fileName = Text(IDS_PROTOCOL_FILE_NAME);
    // The extension is given with its dot; QtView::ChooseFile drops the dot before using it as the
    // default suffix. With confirmOverwrite, ChooseFile also asks before an existing file is
    // replaced.
    request.defaultExt = ".LOG";
    request.save = true;
    request.confirmOverwrite = true;
    std::optional<std::string> path = App().view->ChooseFile(request);
    if (path) SaveTraceFile(*path, trace_);  // a file that can't be created: nothing written, no message
}

}  // namespace tv
