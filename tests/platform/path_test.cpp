// System names to Linux paths, wildcards, directory listing and drives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/pfile.h"
#include "tests/support/testsupport.h"

namespace {

// A drive Q: on a scratch directory holding Data/Cust.dbf, Data/Cust.dbt, Data/README,
// Data/sub/ and Data/大中.DBF.
struct DRIVEQ {
  TempDir dir;
  DRIVEQ() {
    // Data is made before Data/sub and the files, since mkdir does not create missing parents.
    mkdir(dir.file("Data").c_str(), 0777);
    mkdir(dir.file("Data/sub").c_str(), 0777);
    // The five bytes are what the find test later expects as this file's size.
    writebytes(dir.file("Data/Cust.dbf"), "12345");
    writebytes(dir.file("Data/Cust.dbt"), "");
    writebytes(dir.file("Data/README"), "");
    writebytes(dir.file("Data/大中.DBF"), "");
    // The drive letter is mapped through the environment, which the whole process shares, so the
    // destructor takes it out again.
    setenv("KSTDRIVE_Q", dir.path.c_str(), 1);
    // The Drives test sets this variable itself, so it is cleared here to leave Y: unmapped at the
    // start of a test.
    unsetenv("KSTDRIVE_Y");
  }
  // The body runs before the member dir is destroyed, so Q: stops being mapped while its directory
  // still exists.
  ~DRIVEQ() { unsetenv("KSTDRIVE_Q"); }
};

// Works byte by byte on its own copy, so the caller's path keeps its slashes.
std::string backslashed(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

}  // namespace

// Each part of a name is looked up without regard to case and takes the spelling found on disk.
// From the first part that is missing, the rest stays as given with the separators turned: NODIR
// does not exist, so CUST.DBF after it is not changed to Cust.dbf.
TEST(Path, MapsSystemNames) {
  DRIVEQ q;
  const std::string d = q.dir.path;
  struct CASE {
    // Strings rather than char pointers, because the rows are joined at run time with the scratch
    // directory's path.
    std::string name, want;
  } cases[] = {
      {"Q:\\DATA\\CUST.DBF", d + "/Data/Cust.dbf"},
      {"q:data/cust.DBF", d + "/Data/Cust.dbf"},
      {"Q:\\Data\\Cust.dbt", d + "/Data/Cust.dbt"},
      {"Q:\\DATA\\NEW.Dbf", d + "/Data/NEW.Dbf"},              // missing: kept as given
      {"Q:\\NODIR\\CUST.DBF", d + "/NODIR/CUST.DBF"},          // nothing looked up past a gap
      {"Q:\\DATA\\\xA4\x6A\xA4\xA4.dbf", d + "/Data/大中.DBF"},  // Big5 name found
      {"Q:\\DATA\\\xB3\x5C.TXT", d + "/Data/許.TXT"},           // trail byte "\" is no separator
      {"Q:\\", d},
      {"Y:\\CUST.DBF", ""},                                     // unmapped drive
      {backslashed(d) + "\\DATA\\..\\DATA\\README", d + "/Data/../Data/README"},
  };
  for (const CASE& c : cases) EXPECT_EQ(pfpath(c.name.c_str()), c.want) << c.name;
}

// A name kept on disk in Big5 bytes: ASCII letters match in either case, but a second byte
// that looks like a letter is part of its character.
TEST(Path, Big5NamesOnDiskMatchOnlyTheirOwnCharacters) {
  TempDir dir;
  writebytes(dir.file("\xA4\x41.DAT"), "KEEP");
  const std::string d = dir.path + "/";
  EXPECT_EQ(pfpath((d + "\xA4\x41.dat").c_str()), d + "\xA4\x41.DAT");
  // 0x41 and 0x61 are "A" and "a" in ASCII. Folding case byte by byte would take these two names
  // for the same file.
  EXPECT_NE(pfpath((d + "\xA4\x61.DAT").c_str()), d + "\xA4\x41.DAT");
  // pfcreate truncates a file it finds, so a wrong match would empty the existing one. The KEEP
  // read back below shows that a second file was made.
  int h = pfcreate((d + "\xA4\x61.DAT").c_str(), PF_DENYNONE);   // another character
  ASSERT_GE(h, 0);
  pfclose(h);
  EXPECT_EQ(readbytes(dir.file("\xA4\x41.DAT")), "KEEP");
}

TEST(Path, RelativeNamesStartAtCurrentDirectory) {
  DRIVEQ q;
  // The current directory belongs to the whole process. The results are gathered first and the old
  // directory is restored before they are checked, so a failed check cannot leave later tests in a
  // scratch directory.
  std::string back = std::filesystem::current_path();
  ASSERT_EQ(chdir(q.dir.path.c_str()), 0);
  std::string got = pfpath("DATA\\CUST.DBF");
  bool exists = pfexists("data\\readme");
  ASSERT_EQ(chdir(back.c_str()), 0);
  EXPECT_EQ(got, "Data/Cust.dbf");
  EXPECT_TRUE(exists);
}

TEST(Path, UnmappedDriveIsMissing) {
  DRIVEQ q;
  errno = 0;
  EXPECT_EQ(pfopen("Y:\\CUST.DBF", PF_RDWR, PF_DENYNONE), -1);
  EXPECT_EQ(errno, ENOENT);
  // Reset so that the ENOENT of the open above cannot pass for the one pfcreate must set.
  errno = 0;
  EXPECT_EQ(pfcreate("Y:\\CUST.DBF", PF_DENYNONE), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(pfexists("Y:\\"));
  EXPECT_EQ(pfdiskfree('Y'), 0u);
  EXPECT_FALSE(pfdriveready('Y'));
}

TEST(Path, DirectoryQueries) {
  DRIVEQ q;
  EXPECT_TRUE(pfexists("Q:\\DATA\\CUST.DBF"));
  EXPECT_TRUE(pfisdir("Q:\\DATA\\SUB"));
  EXPECT_FALSE(pfisdir("Q:\\DATA\\CUST.DBF"));
  EXPECT_FALSE(pfexists("Q:\\DATA\\NONE.DBF"));
  EXPECT_EQ(pfmkdir("Q:\\DATA\\NewDir"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(q.dir.file("Data/NewDir")));
  // The name differs from NewDir in case alone. A plain mkdir on a case-sensitive file system
  // would make a second directory; here the existing one is found and EEXIST comes back.
  EXPECT_EQ(pfmkdir("Q:\\DATA\\NEWDIR"), -1);
  EXPECT_EQ(errno, EEXIST);

  // Takes the write bit from the owner too, so the S_IWUSR seen below must come from
  // pfchmodwritable.
  chmod(q.dir.file("Data/README").c_str(), 0444);
  EXPECT_EQ(pfchmodwritable("Q:\\DATA\\README"), 0);
  struct stat st;
  ASSERT_EQ(stat(q.dir.file("Data/README").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_EQ(pfchmodwritable("Q:\\DATA\\NONE"), -1);
  EXPECT_EQ(errno, ENOENT);
}

// The pattern must cover the whole name: "A*B*C" matches axxbyyc, but in axxbyycd a "d" is left
// over after the last "C".
TEST(Path, Wildcards) {
  struct CASE {
    const char *pattern, *name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},             // with or without a dot
      {"*.*", "CUST.DBF", true},
      {"*.DBF", "cust.dbf", true},         // either case
      {"*.DBF", "CUST.DBT", false},
      {"CU?T.*", "Cust.dbf", true},
      {"CU?T.*", "CUT.DBF", false},        // "?" is one character
      {"TEMP*.*", "TEMP01AB", true},
      {"TEMP*.*", "TEMP01AB.TMP", true},
      {"$*.*", "UPDATE.DBF", false},
      {"A*B*C", "axxbyyc", true},
      {"A*B*C", "axxbyycd", false},
      {"*.D?F", "x.DBF", true},
      {"?.DBF", "\xA4\x6A.DBF", true},     // a Big5 character is one character
      {"\xA4\x6A*", "\xA4\x6A\xA4\xA4.DBF", true},
      {"\xA4\x61", "\xA4\x41", false},     // trail bytes are not letters
      {"?", "", false},
  };
  for (const CASE& c : cases) EXPECT_EQ(pfwildmatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Path, FindListsFilesOfThePatternsDirectory) {
  DRIVEQ q;
  using V = std::vector<std::string>;
  // The vectors are compared element by element, so the order counts as well: ASCII names come
  // first, and the name with lead byte 0xA4 follows them.
  EXPECT_EQ(pffind("Q:\\DATA\\*.DBF"), (V{"Cust.dbf", "\xA4\x6A\xA4\xA4.DBF"}));   // Big5 again
  EXPECT_EQ(pffind("Q:\\data\\*.*"), (V{"Cust.dbf", "Cust.dbt", "README", "\xA4\x6A\xA4\xA4.DBF"}));
  EXPECT_EQ(pffind("Q:\\DATA\\SUB*"), V{});                                       // no directories
  EXPECT_EQ(pffind("Q:\\NODIR\\*.*"), V{});
  EXPECT_EQ(pffind("Y:*.*"), V{});

  // A pattern without wildcards still ignores case and reports the name as it is spelled on disk.
  std::vector<PFFOUND> found = pffindfiles("Q:\\DATA\\CUST.DBF");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Cust.dbf");
  EXPECT_EQ(found[0].size, 5);
  EXPECT_GT(found[0].mtime, 0);
}

TEST(Path, Drives) {
  DRIVEQ q;
  EXPECT_GT(pfdiskfree('Q'), 0u);
  EXPECT_GT(pfdiskfree('q'), 0u);
  EXPECT_GT(pfdiskfree(0), 0u);
  EXPECT_TRUE(pfdriveready('Q'));
  EXPECT_TRUE(pfdriveready(0));
  // A mapping alone does not make a drive ready: the directory it names was not created.
  setenv("KSTDRIVE_Y", q.dir.file("gone").c_str(), 1);
  EXPECT_FALSE(pfdriveready('Y'));
  EXPECT_EQ(pfdiskfree('Y'), 0u);
}
