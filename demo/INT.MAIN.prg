USE CUSTOMER ORDER CODE
K = 0
MSG = ""
DO WHILE K <> 27
  CLEAR()
  @ 0 2 SAY "KESTRA 示範：客戶名單（依代碼索引排列）"
  @ 1 2 SAY "代碼  名稱                  城市        金額"
  GO TOP
  R = 2
  DO WHILE .NOT. EOF()
    @ R 2 SAY CODE
    @ R 8 SAY NAME
    @ R 30 SAY CITY
    @ R 38 SAY STR(AMOUNT, 10, 2)
    R = R + 1
    SKIP 1
  ENDDO
  @ R + 1 2 SAY "按代碼的第一個字母搜尋，Enter 瀏覽客戶，Esc 結束。"
  @ R + 3 2 SAY MSG
  K = 0
  DO WHILE K <> 27 .AND. K <> 13
    K = INKEY(0)
    IF K > 32 .AND. K < 127
      SEEK UPPER(CHR(K))
      IF FOUND()
        @ R + 3 2 SAY "找到 " + CODE + " " + NAME + "          "
      ELSE
        @ R + 3 2 SAY "沒有 " + UPPER(CHR(K)) + " 開頭的代碼                    "
      ENDIF
    ENDIF
  ENDDO
  IF K = 13
    PICK = TABSELE("CUSTOMER", "", "", "1111")
    MSG = ""
    IF LEN(PICK) > 0
      MSG = "選了 " + PICK
    ENDIF
  ENDIF
ENDDO
CLOSE
RETURN .F.
