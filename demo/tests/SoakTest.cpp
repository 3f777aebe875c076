// A long run at full speed: 300 cards (DEMO_SOAK_CARDS; fewer under an emulator, but past the
// last fault at card 41) through the window with every fault of the simulator's scenario mixed in. The operator restarts a session that a fault ended and stops one that waits
// for the cover. Afterwards every card the simulator scanned has its images on disk exactly once,
// under consecutive numbers; the sanitizer build reports leaks and errors at exit.
#include "MainDialog.h"
#include "ProgramFolder.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <set>
#include <string>

using demo::testing::ProgramFolder;
using demo::ui::CKV27DLLDemo_VCDlg;

class SoakTest : public QObject {
    Q_OBJECT
private slots:
    void cardsWithEveryFault();
};

void SoakTest::cardsWithEveryFault() {
    ProgramFolder folder;
    if (!folder.complete()) QSKIP("the scanner simulator is not built");
    constexpr int kCards = DEMO_SOAK_CARDS;
    folder.writeFile("Lib/Configure.ini", "[Device1]\nFileFormat=0\nScanNum=" + std::to_string(kCards) +
                                              "\nDPI=0\nMergeImage=0\n");
    // Card numbers count from each session's start; a session that a fault ends is started again.
    // Sharp, noiseless scans keep the sanitizer build quick; the faults are what this test is about.
    folder.writeScenario("[scanner]\ndevices = 1\nseed = 7\nnoise = 0\nblur = 0\n[feeder]\ncards = -1\n"
                         "documents = resident, tw-permit, foreign, hk-permit, residence\n"
                         "[faults]\njam = 3, 17, 29\njamBacks = 2\ncoverOpen = 11\ntakenAway = 5, 23\n"
                         "portLost = 41\npowerOff = 37\n");
    CKV27DLLDemo_VCDlg window(demo::DemoPaths::forProgramFolder(folder.path()));
    QVERIFY(window.OnInitDialog());
    window.workerSleep = [](std::chrono::milliseconds) {};
    window.show();
    window.OnEnumerate();
    const QString coverOpen = QString::fromUtf8("上盖打开");
    QObject::connect(&window, &CKV27DLLDemo_VCDlg::statusShown, &window, [&](bool, const QString& text) {
        if (text == coverOpen) window.OnStopScan();  // the operator closes the cover: stop, start again
    });

    auto okResults = [&](const std::string& name) {
        int count = 0;
        for (const std::string& line : folder.trace())
            if (line.rfind(name + " ", 0) == 0 && line.substr(line.rfind("-> ") + 3) == "0") ++count;
        return count;
    };
    int sessions = 0;
    while (okResults("GetDevStatus") < kCards && sessions < 100) {
        QSignalSpy finished(&window, &CKV27DLLDemo_VCDlg::sessionFinished);
        window.OnStartScan();
        QVERIFY(window.sessionRunning());
        QVERIFY(finished.wait(600000));
        ++sessions;
    }
    QVERIFY2(sessions > 1, "the faults should have ended sessions");

    const int scanned = okResults("StartScanIdCard");
    const int fetched = okResults("SavePicToMemory");
    QCOMPARE(fetched, scanned);
    QVERIFY(scanned >= kCards);
    // Exactly the files of the image jobs, numbered 1..scanned without a gap or a double.
    std::set<std::string> expected;
    for (int n = 1; n <= scanned; ++n)
        for (int side : {0, 1}) expected.insert("1-" + std::to_string(n) + "_" + std::to_string(side) + ".bmp");
    const std::vector<std::string> saved = folder.savedImages();
    QCOMPARE(saved.size(), expected.size());
    QVERIFY(std::equal(saved.begin(), saved.end(), expected.begin()));
    QCOMPARE(window.cardJobs().imageCounter(), scanned + 1);
}

QTEST_MAIN(SoakTest)
#include "SoakTest.moc"
