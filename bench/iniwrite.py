# 1000 new keys written as a careful program writes a profile: the whole
# text into a temporary file beside it, one fsync of that file, and
# os.replace over the profile.
import os

path, temporary = "write-py.ini", ".write-py.ini.tmp"
text = "[values]\r\n"
for i in range(1, 1001):
    text += f"key{i}=value\r\n"
    with open(temporary, "w", encoding="latin-1", newline="") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)
