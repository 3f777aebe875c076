#pragma once
// One running copy per user: a lock file held for the life of the process, and a local socket
// through which a second start asks the first copy to raise and restore its window.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace demo::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` identifies the program (its executable's base name); the lock file and the socket
    // live in the user's runtime folder, or in `folder` when one is given.
    explicit SingleInstance(const QString& name, const QString& folder = {});

    // True for the first copy, which then listens for later starts. False when another copy holds
    // the lock: that copy has been asked to show its window.
    bool acquire();

    // Called in the first copy whenever a later start asks for its window.
    std::function<void()> onRaiseRequested;

private:
    QString socketName_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace demo::ui
