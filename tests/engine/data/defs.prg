? PI*2
? TITLE
R = MSGBOX("hello", PI)
