TRY
  X = 1 + "A"
  ? "not here"
ERROR
  ? "caught "+STR(_ERR_CODE,3)
ENDTRY
TRY
  Y = 2
ENDTRY
? Y
