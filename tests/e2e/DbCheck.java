// DbCheck.java -- connects to a database the way the gateway would and creates a table in it.
//
// Usage: java -cp CLASSPATH DbCheck DRIVER URL USER PASSWORD
// Prints "connected" and ends with 0 when the connection works and a table
// could be created; prints "refused SQLSTATE" and ends with 2 when the
// database refuses the connection; any other fault ends with 1.
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.sql.Statement;

public class DbCheck {
    public static void main(String[] args) {
        if (args.length != 4) {
            System.out.println("usage: DbCheck DRIVER URL USER PASSWORD");
            System.exit(1);
        }
        try {
            Class.forName(args[0]);
        } catch (ClassNotFoundException e) {
            System.out.println("no driver " + args[0]);
            System.exit(1);
        }
        try (Connection c = DriverManager.getConnection(args[1], args[2], args[3]);
             Statement s = c.createStatement()) {
            s.executeUpdate("CREATE TABLE dbcheck (id INT)");
            s.executeUpdate("INSERT INTO dbcheck VALUES (1)");
            System.out.println("connected");
            System.exit(0);
        } catch (SQLException e) {
            System.out.println("refused " + e.getSQLState() + " " + e.getMessage());
            System.exit(2);
        }
    }
}
