/*
 * One single-shot timer serves both limits: it starts with connectMs, and each metadata or
 * progress signal restarts it with stallMs until the reply finishes.
 */
#include "ReplyDeadline.h"

#include <QNetworkReply>

ReplyDeadline::ReplyDeadline(QNetworkReply* reply, int connectMs, int stallMs) : QObject(reply) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReplyDeadline::expired);
    const auto heardFrom = [this, stallMs] { m_timer.start(stallMs); };
    connect(reply, &QNetworkReply::metaDataChanged, this, heardFrom);
    connect(reply, &QNetworkReply::downloadProgress, this, heardFrom);
    connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
    m_timer.start(connectMs);
}
