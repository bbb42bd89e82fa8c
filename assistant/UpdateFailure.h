#pragma once

#include <QNetworkReply>
#include <QString>

// What the user is told when the update server could not be asked: Chinese
// texts of our own, never the network stack's English.
QString updateNetworkFailureText(QNetworkReply::NetworkError error);
