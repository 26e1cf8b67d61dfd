# Run inside a terminal by the X11 text tests: puts the terminal in raw mode (no echo, no line
# editing, bytes as the terminal sends them), creates the file READY, reads until the input ends
# with "END." and writes every byte read to OUT (whole, by renaming it into place).
#
#   tty-reader.py READY OUT
import os
import sys
import tty

ready, out = sys.argv[1], sys.argv[2]
tty.setraw(0)
open(ready, 'w').close()
data = b''
while not data.endswith(b'END.'):
    chunk = os.read(0, 4096)
    if not chunk:
        break
    data += chunk
with open(out + '.part', 'wb') as f:
    f.write(data)
os.rename(out + '.part', out)
