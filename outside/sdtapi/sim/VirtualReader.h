#pragma once
// The virtual reader behind the simulated reader-module API: ports, a SAM and a card, described
// by a small INI file and otherwise deterministic.
//
//   [reader]
//   ports = 1-16,1001-1016        ; the ports that open (default: all of these)
//   samId = 05.01-...             ; the SAM identifier text
//   replay = cards                ; a replay folder (ReplayedCards.h), relative to this file's
//                                 ; folder: its cards with a chip are laid on the reader in turn,
//                                 ; each read one taken away at the next search; [card] is unused
//   [card]
//   present = 1                   ; 0: no card in the field
//   selectFailures = 0            ; selections that fail after each find before one succeeds
//   type = resident               ; resident | foreign | residence
//   name = ..., sex = 1, nation = 01, birth = ..., address = ..., id = ..., authority = ...,
//   validFrom = ..., validTo = ..., newAddress = ..., passNumber = ..., issueCount = ...,
//   chineseName = ..., nationality = CAN, fingerprint = 1
//   [results]                     ; fixed answers in place of the simulated ones (0x.. or decimal):
//   OpenPort, ClosePort, ResetSAM, GetSAMStatus, GetSAMIDToStr, StartFindIDCard, SelectIDCard,
//   ReadBaseFPMsgToFile, ReadNewAppMsg
//
// The file is read again at every SDT_OpenPort, so a test can change the card between sessions.

#include "CardImage.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sdtsim {

struct ReaderSetup {
    std::vector<std::pair<int, int>> portRanges{{1, 16}, {1001, 1016}};
    std::string samId = "05.01-20261215-0000012345-0000067890";
    bool cardPresent = true;
    int selectFailures = 0;
    CardData card;
    std::string replay; // folder; empty: the [card] section
    std::map<std::string, int> results; // function name (without SDT_) -> fixed answer
};

// The card of a reader without a setup file.
CardData sampleCard();

// The setup in `path`; a missing file gives the defaults.
ReaderSetup readSetup(const std::string& path);

class VirtualReader {
  public:
    explicit VirtualReader(std::string setupPath) : setupPath_(std::move(setupPath)) {}

    int openPort(int port);
    int closePort(int port);
    int resetSam(int port);
    int samStatus(int port);
    int samId(int port, char* text);              // 128 bytes
    int samIdBinary(int port, unsigned char* id); // 16 bytes
    int findCard(int port);
    int selectCard(int port);
    int readToFiles(int port, const char* textFile, unsigned* textLength, const char* photoFile,
                    unsigned* photoLength, const char* fingerprintFile, unsigned* fingerprintLength);
    int readToBuffers(int port, unsigned char* text, unsigned* textLength, unsigned char* photo,
                      unsigned* photoLength, unsigned char* fingerprint, unsigned* fingerprintLength);
    int readNewAddress(int port, unsigned char* buffer, unsigned* length); // 260 bytes

  private:
    std::optional<int> scripted(const char* function) const;
    // Lays the replay folder's card `from`, or the next one after it that has a chip (wrapping
    // round), on the reader; none when the folder has no such card.
    void layReplayedCard(int from);
    bool isOpen(int port) const { return open_.count(port) != 0; }

    std::string setupPath_;
    ReaderSetup setup_;
    std::set<int> open_;
    bool found_ = false;
    bool selected_ = false;
    int selections_ = 0;
    int replayed_ = 0;      // the replay folder's card on the reader (0: none yet)
    bool cardRead_ = false; // it has been read: the next search finds the next one
};

} // namespace sdtsim
