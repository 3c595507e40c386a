#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace quorvex {

struct Job {
    int target = -1;
    int inputFormat = 0;
    QString input;
    QString output;
    QByteArray password;
    QString profile;
    int firstPage = -1;
    int lastPage = -1;
    bool invisibleText = false;
    int wordFormat = 1;
    bool singleSheet = false;
    bool gapBetweenTables = true;
    int dpi = 96;
    int imageFormat = 3;
    QString imageName;
    int pdfaLevel = 3;

    static Job fromJson(const QJsonObject& object);
};

// Reports the fraction done; false when the job should stop.
using Progress = std::function<bool(double)>;

// Runs the job; returns the result code of the converter's `run`.
int runJob(const Job& job, const Progress& progress);

// Set from the signal handler: stop at the next check.
void requestStop();

} // namespace quorvex
