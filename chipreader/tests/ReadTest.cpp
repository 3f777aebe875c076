// Reading the card record, decoding the three card types, and the getters.
#include "ReaderFixture.h"

#include <cstring>

namespace chipreader::testing {
namespace {

using Card = CardReader;

// A field and the text it must give. The texts here are UTF-8 while the getters write GBK, so they
// are compared through get(), and tests that call text() directly compare GBK bytes.
struct Expected {
    TextField field;
    const char* text;
};

TEST_F(Card, ResidentCardFields) {
    // The field is 20 bytes of two-byte characters: six characters of address and four spaces.
    // Unlike the name, the new address keeps its trailing spaces, which is why the expected text
    // ends in four of them.
    script().newAddress = RecordBuilder().put(0, 20, u"上海市徐汇区").bytes();
    script().newAddress.resize(20);
    ASSERT_EQ(readCard(residentRecord()), 0);
    const Expected fields[] = {
        {TextField::Name, "张三"},
        {TextField::Sex, "男"},
        {TextField::Nation, "汉"},
        {TextField::Birth, "19900307"},
        {TextField::Address, "北京市东城区正义路1号"},
        {TextField::Id, "110101199003070014"},
        {TextField::Authority, "北京市公安局东城分局"},
        {TextField::ValidFrom, "20200101"},
        {TextField::ValidTo, "20400101"},
        {TextField::NewAddress, "上海市徐汇区    "},
    };
    for (const auto& f : fields)
        EXPECT_EQ(get(f.field), f.text) << static_cast<int>(f.field);
    EXPECT_EQ(logLines().back(), "最新住址：|上海市徐汇区    ");
    EXPECT_EQ(reader_->sexCode(), 1);
    EXPECT_EQ(reader_->nationCode(), 1);
    EXPECT_EQ(script().newAddressCalls, 1);
    // With room for more, the mark is followed by a terminator and nothing else: of "xyz" the
    // first two bytes change and the 'z' stays.
    char mark[4] = "xyz";
    ASSERT_EQ(reader_->cardTypeMark(mark, 4), 0);
    EXPECT_EQ(std::string(mark, 3), std::string(" \0z", 3));
    // A field that this card type does not have returns 0 and leaves the buffer as it was. A host
    // cannot tell this from the return value, and the log line shows whatever the buffer held
    // before.
    char untouched[8] = "keep";
    EXPECT_EQ(reader_->text(TextField::PassNumber, untouched, 8), 0) << "residence permits only";
    EXPECT_STREQ(untouched, "keep");
    EXPECT_EQ(logLines().back(), "通行证号码: |keep");
}

TEST_F(Card, ForeignPermanentResidentCardFields) {
    ASSERT_EQ(readCard(foreignRecord()), 0);
    // The name getter joins the Latin and the Chinese name with a space. Nation gives the
    // three-letter country code here, while nationCode() answers the fixed 98.
    const Expected fields[] = {
        {TextField::Name, "SMITH, JOHN 约翰"},
        {TextField::Sex, "女/F"},
        {TextField::Nation, "USA"},
        {TextField::Birth, "19791231"},
        {TextField::Address, ""},
        {TextField::Id, "USA110079123101"},
        {TextField::Authority, "公安部/Ministry of Public Security"},
        {TextField::ValidFrom, "20200101"},
        {TextField::ValidTo, "20300101"},
        {TextField::NewAddress, ""},
    };
    for (const auto& f : fields)
        EXPECT_EQ(get(f.field), f.text) << static_cast<int>(f.field);
    EXPECT_EQ(reader_->sexCode(), 2);
    EXPECT_EQ(reader_->nationCode(), 98);
    // The new address belongs to resident cards, so the reader must not even be asked for it here.
    EXPECT_EQ(script().newAddressCalls, 0);
    char mark[2] = {};
    reader_->cardTypeMark(mark, 2);
    EXPECT_EQ(mark[0], 'I');
    char untouched[8] = "keep";
    EXPECT_EQ(reader_->text(TextField::IssueCount, untouched, 8), 0);
    EXPECT_STREQ(untouched, "keep");
}

TEST_F(Card, ResidencePermitFields) {
    ASSERT_EQ(readCard(residenceRecord()), 0);
    const Expected fields[] = {
        {TextField::Name, "陈大文"},
        {TextField::Sex, "女"},
        {TextField::Nation, "其他"},
        {TextField::Id, "810000199204150011"},
        {TextField::Authority, "深圳市公安局"},
        {TextField::PassNumber, "H01234567"},
        {TextField::IssueCount, "02"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(get(f.field), f.text) << static_cast<int>(f.field);
    EXPECT_EQ(reader_->nationCode(), 0);
    // With room for one byte, the mark itself is written and the terminator left out. The text
    // getters do the opposite and write just the terminator.
    char mark[1] = {};
    reader_->cardTypeMark(mark, 1);
    EXPECT_EQ(mark[0], 'J');
    EXPECT_EQ(logLines().back(), "签发次数： |02");
}

TEST_F(Card, ForeignMarkWithNonZeroByteAfterItIsAResidentCard) {
    auto record = foreignRecord();
    // The mark is a two-byte character, and its second byte lies at 249. With that byte not zero
    // the mark no longer counts, so the card is taken for a resident one and its new address is
    // asked for.
    record[249] = 0x01;
    ASSERT_EQ(readCard(record), 0);
    EXPECT_EQ(reader_->cardType(), CardType::Resident);
    EXPECT_EQ(script().newAddressCalls, 1);
}

TEST_F(Card, TrailingSpacesGoAfterEitherRead) {
    // Two Chinese characters and thirteen spaces.
    ASSERT_EQ(readCard(RecordBuilder().put(0, 30, u"张三").bytes()), 0);
    char name[32];
    ASSERT_EQ(reader_->text(TextField::Name, name, 32), 0);
    // The four bytes are the two characters in GBK, with the padding gone. The same is expected
    // after readContentNet, so both ways of reading must trim.
    EXPECT_EQ(std::string(name), "\xD5\xC5\xC8\xFD");
    ASSERT_EQ(reader_->readContentNet(folder().c_str()), 0);
    ASSERT_EQ(reader_->text(TextField::Name, name, 32), 0);
    EXPECT_EQ(std::string(name), "\xD5\xC5\xC8\xFD");
}

TEST_F(Card, NationCodes) {
    struct Case {
        std::u16string_view digits;
        int code;
        const char* text;
    };
    // A character that is not a digit counts as 0, so "A1" gives 1. Codes without a name, such as
    // 0, 58 and 97, give "其他" but keep their number, and 98 is also the code that a foreign card
    // gets.
    const Case cases[] = {{u"01", 1, "汉"},        {u"57", 57, "柯尔"},     {u"58", 58, "其他"},
                          {u"97", 97, "其他"},     {u"98", 98, "外国血统"}, {u"A1", 1, "汉"},
                          {u"29", 29, "柯尔克孜"}, {u"59", 59, "穿青"},     {u"56", 56, "基诺"},
                          {u"00", 0, "其他"}};
    for (const auto& c : cases) {
        ASSERT_EQ(readCard(RecordBuilder().put(32, 4, c.digits).bytes()), 0);
        EXPECT_EQ(reader_->nationCode(), c.code) << c.code;
        EXPECT_EQ(get(TextField::Nation), c.text) << c.code;
    }
}

// The sex code is kept between cards and changes only when a known mark is read. It is -1 at
// first, and after a card with 1 the unknown 9 leaves it at 1, so the text is the one to go by for
// the current card.
TEST_F(Card, UnknownSexMarkKeepsTheCode) {
    ASSERT_EQ(readCard(RecordBuilder().put(30, 2, u"9").bytes()), 0);
    EXPECT_EQ(get(TextField::Sex), "");
    EXPECT_EQ(reader_->sexCode(), -1);
    ASSERT_EQ(readCard(RecordBuilder().put(30, 2, u"1").bytes()), 0);
    ASSERT_EQ(readCard(RecordBuilder().put(30, 2, u"9").bytes()), 0);
    EXPECT_EQ(reader_->sexCode(), 1) << "the previous card's";
}

TEST_F(Card, GettersCutToTheBufferAndRefuseNoRoom) {
    ASSERT_EQ(readCard(residentRecord()), 0);
    char buffer[4] = {'a', 'b', 'c', 'd'};
    // The name takes four bytes in GBK. Size 3 leaves room for two of them, which is the first
    // character, and the terminator; the fourth byte of the buffer must stay 'd'.
    ASSERT_EQ(reader_->text(TextField::Name, buffer, 3), 0);
    EXPECT_EQ(std::string(buffer, 4), std::string("\xD5\xC5\0d", 4));
    EXPECT_EQ(logLines().back(), "姓名：|张");
    std::size_t logged = script().log.size();
    // Zero and negative sizes are refused with 159 before anything is written or logged. Size 1
    // below is the smallest that is accepted and gives an empty text.
    for (int size : {0, -1}) {
        std::memcpy(buffer, "keep", 4);
        EXPECT_EQ(reader_->text(TextField::Name, buffer, size), 159);
        EXPECT_EQ(reader_->cardTypeMark(buffer, size), 159);
        EXPECT_EQ(std::string(buffer, 4), "keep");
    }
    EXPECT_EQ(script().log.size(), logged) << "no log for a refused size";
    ASSERT_EQ(reader_->text(TextField::Name, buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(Card, NothingReadYetWritesNothing) {
    char buffer[8] = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'd'}; // no terminator in the buffer
    EXPECT_EQ(reader_->text(TextField::Name, buffer, 8), 0);
    EXPECT_EQ(std::string(buffer, 8), "untouchd");
    EXPECT_EQ(logLines().back(), "姓名：|untouchd") << "the caller's buffer, read no further than its size";
    // Size 0 gives 0 here and not 159: as long as no card has been read, the getter answers before
    // it looks at the size.
    EXPECT_EQ(reader_->text(TextField::Name, buffer, 0), 0);
    char mark[2] = {'x', 'x'};
    EXPECT_EQ(reader_->cardTypeMark(mark, 2), 0);
    EXPECT_EQ(mark[0], 0);
    // One byte more than the getters may write. Without a card the whole 1024 bytes are still
    // filled, with zeros, and the last byte must keep its 0xEE.
    unsigned char data[1025];
    std::memset(data, 0xEE, sizeof data);
    EXPECT_EQ(reader_->photoFileContent(data), 0);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1023], 0);
    EXPECT_EQ(data[1024], 0xEE);
    EXPECT_EQ(reader_->fingerData(data), 0);
    EXPECT_EQ(data[512], 0);
}

TEST_F(Card, ReadLogs) {
    ASSERT_EQ(readCard(residentRecord()), 0);
    auto lines = logLines();
    // Searched for by its text, since opening the port and selecting the card log their own lines
    // before it.
    auto start = std::find(lines.begin(), lines.end(), "mReadContent()读卡操作开始|。");
    ASSERT_NE(start, lines.end());
    EXPECT_EQ(*(start + 1), "SDT_ReadBaseFPMsgToFile函数执行返回值0x|90");
    EXPECT_EQ(*(start + 2), "SDT_ReadBaseFPMsgToFile函数执行|成功。");
    script().log.clear();
    ASSERT_EQ(reader_->readContentNet(folder().c_str()), 0);
    EXPECT_EQ(logLines()[0], "读卡信息操作开始|。");
    // The two ways of reading differ in their start line and in "0X" against "0x". The logged 90
    // is the reader's success answer in hexadecimal, which the host gets as 0.
    EXPECT_EQ(logLines()[1], "SDT_ReadBaseFPMsgToFile函数执行返回值0X|90");
}

TEST_F(Card, ReaderFailureForgetsTheCard) {
    ASSERT_EQ(readCard(residentRecord()), 0);
    // The reader's own error code reaches the host unchanged, 0x41 being 65. The earlier card is
    // dropped at the same time, so that its data cannot be taken for the new one's.
    script().read = 0x41;
    EXPECT_EQ(reader_->readContent(), 65);
    EXPECT_EQ(logLines().back(), "SDT_ReadBaseFPMsgToFile函数执行|失败。");
    char buffer[8] = "keep";
    for (TextField f : {TextField::Name, TextField::Id, TextField::Address}) {
        // After a failed read the getters still return 0 and write nothing. The result of
        // readContent is what tells the host that there is no card.
        EXPECT_EQ(reader_->text(f, buffer, 8), 0);
        EXPECT_STREQ(buffer, "keep");
    }
    EXPECT_EQ(reader_->cardType(), CardType::None);
}

// The reader reports success, yet one of its files or lengths is empty. This gives 144 and, unlike
// a failure of the reader itself, leaves the card of the earlier read in place.
TEST_F(Card, FileThatYieldsNothingKeepsThePreviousCard) {
    ASSERT_EQ(readCard(residentRecord()), 0);
    struct Case {
        const char* what;
        void (*spoil)(ReaderScript&);
    };
    const Case cases[] = {
        {"empty photo file", [](ReaderScript& s) { s.photoFile = std::vector<std::uint8_t>{}; }},
        {"photo length 0", [](ReaderScript& s) { s.photoLength = 0; }},
        {"empty text file", [](ReaderScript& s) { s.textFile = std::vector<std::uint8_t>{}; }},
        {"empty fingerprint file", [](ReaderScript& s) { s.fingerprintFile = std::vector<std::uint8_t>{}; }},
    };
    for (const auto& c : cases) {
        // Offers a different card for each case before spoiling it, so that accepting any part of
        // it would show as a foreign name or type.
        putCard(foreignRecord());
        c.spoil(script());
        script().log.clear();
        EXPECT_EQ(reader_->readContent(), 144) << c.what;
        EXPECT_EQ(logLines().back(), "SDT_ReadBaseFPMsgToFile函数执行|成功。")
            << c.what << ": no log of its own";
        EXPECT_EQ(get(TextField::Name), "张三") << c.what;
        EXPECT_EQ(reader_->cardType(), CardType::Resident) << c.what;
    }
}

TEST_F(Card, MissingFilesAreSkipped) {
    putCard(residentRecord());
    // reset() means that there is no file at all, while the test before used files that exist but
    // are empty. Missing files do not fail the read: without text the card counts as resident,
    // with an empty name and nation code 0.
    script().textFile.reset();
    script().fingerprintLength = 0;
    script().fingerprintFile.reset();
    ASSERT_EQ(reader_->authenticate(), 0);
    ASSERT_EQ(reader_->readContent(), 0);
    EXPECT_EQ(reader_->cardType(), CardType::Resident);
    EXPECT_EQ(reader_->nationCode(), 0);
    EXPECT_EQ(get(TextField::Nation), "其他");
    EXPECT_EQ(get(TextField::Name), "");
    unsigned char data[1024];
    reader_->fingerData(data);
    EXPECT_EQ(data[0], 0) << "no fingerprint: all zero";
    reader_->photoFileContent(data);
    EXPECT_EQ(data[0], 0x5A);
}

TEST_F(Card, LengthsBeyondTheBuffersAreCut) {
    auto record = residenceRecord();
    // Both the record and its stated length go beyond what a card holds. The extra 0x41 bytes must
    // not disturb the type, which is still read as a residence permit.
    record.resize(300, 0x41);
    putCard(record);
    script().textLength = 5000;
    // The file has 2000 bytes and the length claims 4000, but 1024 are kept. The fingerprint goes
    // the same way, with the largest 32-bit number as its length.
    script().photoFile = std::vector<std::uint8_t>(2000, 0x33);
    script().photoLength = 4000;
    script().fingerprintFile = std::vector<std::uint8_t>(3000, 0x44);
    script().fingerprintLength = 0xFFFFFFFF;
    // 100 characters offered as the new address, with a length beyond the reader's own buffer.
    script().newAddress =
        RecordBuilder()
            .put(0, 200, u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十")
            .bytes();
    script().newAddressLength = 100000;
    ASSERT_EQ(reader_->authenticate(), 0);
    ASSERT_EQ(reader_->readContent(), 0);
    EXPECT_EQ(reader_->cardType(), CardType::Residence);
    // Of the characters offered, 35 remain, which is 70 bytes at two bytes each. The cut falls
    // between two characters and not inside one.
    EXPECT_EQ(get(TextField::NewAddress),
              "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五");
    // The extra byte stays 0 if photoFileContent stops after 1024 bytes.
    unsigned char data[1025];
    std::memset(data, 0, sizeof data);
    reader_->photoFileContent(data);
    EXPECT_EQ(data[1023], 0x33);
    EXPECT_EQ(data[1024], 0);
    reader_->fingerData(data);
    EXPECT_EQ(data[1023], 0x44);
}

TEST_F(Card, NetReadKeepsTheEarlierFingerprintAndRefusesMissingFolders) {
    ASSERT_EQ(readCard(residentRecord()), 0);
    testing_support::TempFolder work;
    // New bytes for both files, to show which of them the net read takes over. It writes fg.bin
    // into the work folder, yet fingerData() keeps answering from the earlier plain read, while
    // the photo changes to 0x03.
    script().fingerprintFile = std::vector<std::uint8_t>(1024, 0x02);
    script().photoFile = std::vector<std::uint8_t>(1024, 0x03);
    ASSERT_EQ(reader_->readContentNet((work.path() + "/").c_str()), 0);
    EXPECT_TRUE(platform::fileExists(work.file("fg.bin")));
    unsigned char data[1024];
    reader_->fingerData(data);
    EXPECT_EQ(data[100], 0xF1) << "the fingerprint of the earlier read";
    reader_->photoFileContent(data);
    EXPECT_EQ(data[100], 0x03);

    // A photo file that does not open leaves the earlier photo.
    script().photoFile.reset();
    testing_support::TempFolder other;
    ASSERT_EQ(reader_->readContentNet((other.path() + "/").c_str()), 0);
    reader_->photoFileContent(data);
    EXPECT_EQ(data[100], 0x03);

    ASSERT_EQ(readCard(foreignRecord()), 0);
    // Counted to show that a missing or null folder is refused before the reader is asked. Because
    // no read took place, the card read before is still there.
    int reads = script().readCalls;
    EXPECT_EQ(reader_->readContentNet((work.path() + "/missing/").c_str()), 159);
    EXPECT_EQ(reader_->readContentNet(nullptr), 159);
    EXPECT_EQ(script().readCalls, reads);
    EXPECT_EQ(get(TextField::Name), "SMITH, JOHN 约翰");
}

TEST_F(Card, WorkFolderTooLongForThePathBuffersIsRefused) {
    testing_support::TempFolder work;
    std::string deep = work.path();
    // Builds an existing folder of at least 200 characters, so that 159 must come from its length
    // and not from its absence. The unchanged count shows that the reader was not asked.
    while (deep.size() < 200) {
        deep += "/" + std::string(40, 'd');
        ASSERT_TRUE(platform::createFolder(deep));
    }
    int reads = script().readCalls;
    EXPECT_EQ(reader_->readContentNet((deep + "/").c_str()), 159);
    EXPECT_EQ(script().readCalls, reads);
}

// The card's texts belong to the session that initComm starts, not to the open port: they survive
// closing and go at the next initComm. The sex code is kept apart from them and survives even
// that.
TEST_F(Card, InitCommForgetsTheCardCloseDoesNot) {
    ASSERT_EQ(readCard(residentRecord()), 0);
    ASSERT_EQ(reader_->closeComm(1001), 0);
    EXPECT_EQ(get(TextField::Name), "张三");
    ASSERT_EQ(reader_->initComm(1001), 0);
    char buffer[8] = "keep";
    EXPECT_EQ(reader_->text(TextField::Name, buffer, 8), 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(reader_->sexCode(), 1) << "the codes stay";
}

} // namespace
} // namespace chipreader::testing
