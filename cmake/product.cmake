# How the program is named and described wherever it is listed outside its own code: the
# desktop entry and software-centre metadata on Linux, the version information, installer and
# installed-apps entry on Windows.

# The window's title, QUILLMERE_TITLE, is the program's name in Chinese (CMakeLists.txt).
set(QUILLMERE_NAME_EN "Bank of Taiwan Spot Selling Rates")
set(QUILLMERE_SUMMARY_ZH "以台灣銀行即期賣出匯率將美元、日幣、歐元換算為新臺幣")
set(QUILLMERE_SUMMARY_EN "Converts US dollars, yen and euros to NT$ at the Bank of Taiwan's spot selling rates")
set(QUILLMERE_PUBLISHER "quillmere maintainers")
set(QUILLMERE_COPYRIGHT "© 2026 ${QUILLMERE_PUBLISHER}")
