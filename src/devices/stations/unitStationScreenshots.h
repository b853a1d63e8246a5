#pragma once
// The station windows as the screenshot tool renders them, filled with sample values (no
// database is opened).

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

struct TStationScreenshot {
    QString name;
    std::function<std::unique_ptr<QWidget>()> make;
};
std::vector<TStationScreenshot> StationScreenshots();
