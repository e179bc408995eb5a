* sums 1 to 10, then tests the sum
S = 0
I = 1
DO WHILE I <= 10
  S = S + I   && running total
  I = I + 1
ENDDO
? S
IF S > 50
  ? "big"
ELSE
  ? "small"
ENDIF
N = 0
DO WHILE .T.
  N = N + 1
  IF N < 3
    LOOP
  ENDIF
  EXIT
ENDDO
?? N
