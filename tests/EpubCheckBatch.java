// Runs EPUBCheck on many books in one Java process, so that the JVM starts,
// loads EPUBCheck's schemas and compiles its code once rather than once per
// book (a fresh JVM spends several seconds of CPU before the first check).
//
//     java -cp /usr/share/java/epubcheck.jar EpubCheckBatch.java
//
// Reads lines "BOOK<TAB>REPORT" on standard input. For each it writes the
// JSON report of `epubcheck BOOK --json REPORT` and then prints REPORT on
// a line of its own, once the report is complete.
import com.adobe.epubcheck.tool.EpubChecker;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

public class EpubCheckBatch {
  public static void main(String[] args) throws Exception {
    PrintStream done = System.out;
    // EPUBCheck's console messages are in the reports as well.
    PrintStream quiet = new PrintStream(OutputStream.nullOutputStream());
    System.setOut(quiet);
    System.setErr(quiet);
    BufferedReader in =
        new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    for (String line; (line = in.readLine()) != null; ) {
      String[] f = line.split("\t", 2);
      if (f.length != 2) continue;
      new EpubChecker().run(new String[] {f[0], "--json", f[1]});
      done.println(f[1]);
      done.flush();
    }
  }
}
