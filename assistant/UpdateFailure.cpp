/*
 * Picks the text in two stages: errors with a text of their own in the switch, the others by the
 * range their number falls in, with a general text last. Qt groups its error numbers by kind,
 * which is what makes the range tests work.
 */
#include "UpdateFailure.h"

QString updateNetworkFailureText(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("找不到更新服务器");
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("更新服务器拒绝连接");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("连接更新服务器超时");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("更新服务器的证书未通过验证");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("与更新服务器的连接中断");
        case QNetworkReply::ContentNotFoundError:
            return QStringLiteral("更新服务器上没有找到更新文件");
        case QNetworkReply::ProtocolUnknownError:
            return QStringLiteral("更新服务器地址无效");
        default:
            break;
    }
    // ContentNotFoundError lies inside this range too and keeps its own text only because the
    // switch has already returned.
    if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        return QStringLiteral("更新服务器拒绝了请求");
    if (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        return QStringLiteral("更新服务器暂时无法提供服务");
    return QStringLiteral("网络连接失败");
}
