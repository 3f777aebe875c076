#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace demo::ui {

namespace {

QString instanceFolder(const QString& folder) {
    if (!folder.isEmpty()) return folder;
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

SingleInstance::SingleInstance(const QString& name, const QString& folder)
    // Per user: the temporary folder may be shared, and one user's copy must not stop another's.
    : socketName_(QDir(instanceFolder(folder)).filePath(QString("%1-%2.socket").arg(name).arg(::getuid()))),
      lock_(QDir(instanceFolder(folder)).filePath(QString("%1-%2.lock").arg(name).arg(::getuid()))) {
    // The lock belongs to the running process: a lock left by a copy that crashed is taken over.
    lock_.setStaleLockTime(0);
}

bool SingleInstance::acquire() {
    if (!lock_.tryLock(100)) {
        QLocalSocket socket;
        socket.connectToServer(socketName_);
        if (socket.waitForConnected(1000)) {
            socket.write("raise\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        return false;
    }
    // A copy that crashed leaves its socket behind, and listening would fail on it.
    QLocalServer::removeServer(socketName_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (onRaiseRequested) onRaiseRequested();
        }
    });
    server_->listen(socketName_);
    return true;
}

} // namespace demo::ui
