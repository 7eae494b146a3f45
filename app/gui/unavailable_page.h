// A page of a later version: its tab exists, the page says that it is not available yet.
#pragma once

#include <QWidget>

namespace tv {

class UnavailablePage : public QWidget {
    Q_OBJECT
public:
    explicit UnavailablePage(int tabTextId, QWidget* parent = nullptr);
};

}  // namespace tv
